// What the tree does to the vault: create, rename, move, delete, import,
// export and reveal. Every disk change goes through the command layer; the
// sync registry follows, and never blocks a disk change except in deleting.
import {
  createFolder,
  createNote,
  deletePath,
  exportPath,
  importPaths,
  pickFiles,
  pickFolder,
  renamePath,
  revealOrOpenPath,
  saveFile,
} from "../commands";
import type { TreeNode } from "../store/types";
import { candidateNames, FROZEN_CREATE, FROZEN_DROP, isNameTaken, renameDecision } from "./names";
import { errorText, type TreeContext } from "./treeContext";
import {
  baseName,
  childrenAt,
  isAtOrUnder,
  moveInOrder,
  narrowOrderToFolders,
  orderAfterDrop,
  removeFromOrder,
  renameInOrder,
} from "./treeOrder";

const epochOf = (ctx: TreeContext) => ctx.store().vault?.epoch ?? null;
const join = (folder: string, name: string) => (folder ? `${folder}/${name}` : name);

async function refresh(ctx: TreeContext): Promise<void> {
  const s = ctx.store();
  await Promise.all([s.refreshTree(), s.refreshTitles()]);
}

// Tries the numbered names in turn; a taken name moves on, any other
// failure stops with its message. Null when nothing was created.
async function createNamed(
  ctx: TreeContext,
  folder: string,
  base: string,
  create: (parent: string, name: string) => Promise<string>,
  what: string,
): Promise<string | null> {
  if (folder === "" && ctx.store().rootFrozen) {
    ctx.toast(FROZEN_CREATE, "error");
    return null;
  }
  for (const name of candidateNames(base)) {
    try {
      return await create(folder, name);
    } catch (e) {
      if (isNameTaken(e)) continue;
      ctx.log(`create ${what} failed`, e);
      ctx.toast(`Couldn't create the ${what} — ${errorText(e)}`, "error");
      return null;
    }
  }
  return null;
}

export async function createUntitledNote(ctx: TreeContext, folder: string): Promise<string | null> {
  const path = await createNamed(ctx, folder, "Untitled", (p, n) => createNote(p, n), "note");
  if (path === null) return null;
  await refresh(ctx);
  await ctx.store().openNoteByPath(path);
  return path;
}

export async function createNewFolder(ctx: TreeContext, folder: string): Promise<string | null> {
  const path = await createNamed(ctx, folder, "New Folder", (p, n) => createFolder(p, n), "folder");
  if (path === null) return null;
  try {
    await ctx.registry().registerFolder?.(path, baseName(path));
  } catch (e) {
    ctx.log("[sync] registerFolder failed", e);
  }
  await refresh(ctx);
  return path;
}

const reopenPath = (open: string, from: string, to: string) => (open === from ? to : open.replace(from, to));

export async function renameItem(ctx: TreeContext, node: Pick<TreeNode, "path" | "isDir">, typed: string): Promise<void> {
  const decision = renameDecision(node.path, node.isDir, typed);
  if (decision.kind === "none") return;
  if (decision.kind === "refused") {
    ctx.toast(decision.message, "error");
    return;
  }
  const from = node.path;
  const to = decision.to;
  try {
    await renamePath(from, to, epochOf(ctx));
  } catch (e) {
    ctx.log("rename failed", e);
    return;
  }
  try {
    await ctx.registry().renamePath?.(from, to);
  } catch (e) {
    ctx.log("[sync] renamePath failed", e);
  }
  const s = ctx.store();
  s.setItemOrder(renameInOrder(s.itemOrder, from, to));
  s.remapTabs(from, to);
  const open = s.openNote?.path;
  if (open && isAtOrUnder(open, from)) await s.openNoteByPath(reopenPath(open, from, to));
  await refresh(ctx);
}

export async function moveItems(
  ctx: TreeContext,
  paths: string[],
  dest: string,
  index: number,
  displayed: TreeNode[],
): Promise<void> {
  const s = ctx.store();
  if (dest === "" && s.rootFrozen && paths.some((p) => p.includes("/"))) {
    ctx.toast(FROZEN_DROP, "error");
    return;
  }
  const moves = paths.map((from) => ({ from, to: join(dest, baseName(from)) }));

  let order = s.itemOrder;
  for (const m of moves) if (m.from !== m.to) order = moveInOrder(order, m.from, m.to);
  const siblings = childrenAt(displayed, dest);
  const folders = new Set(siblings.filter((n) => n.isDir).map((n) => n.path));
  const byPath = new Map(siblings.map((n) => [n.path, n] as const));
  for (const m of moves) {
    const node = byPath.get(m.from) ?? findNode(displayed, m.from);
    if (node?.isDir) folders.add(m.to);
  }
  const isFolder = (p: string) => folders.has(p);
  const list = orderAfterDrop(
    siblings.map((n) => n.path),
    moves.map((m) => m.from),
    moves.map((m) => m.to),
    index,
  );
  order = { ...order, [dest]: narrowOrderToFolders(list, isFolder, moves.map((m) => m.to), s.itemOrder[dest]) };
  s.setItemOrder(order);

  let moved = false;
  for (const { from, to } of moves) {
    if (from === to) continue;
    try {
      await renamePath(from, to, epochOf(ctx));
    } catch (e) {
      ctx.log("move failed", e);
      continue;
    }
    moved = true;
    try {
      await ctx.registry().renamePath?.(from, to);
    } catch (e) {
      ctx.log("[sync] move propagate failed", e);
    }
    const now = ctx.store();
    now.remapTabs(from, to);
    const open = now.openNote?.path;
    if (open && isAtOrUnder(open, from)) await now.openNoteByPath(to + open.slice(from.length));
  }
  if (moved) await refresh(ctx);
}

function findNode(tree: TreeNode[], path: string): TreeNode | undefined {
  for (const n of tree) {
    if (n.path === path) return n;
    if (n.children && isAtOrUnder(path, n.path)) {
      const found = findNode(n.children, path);
      if (found) return found;
    }
  }
  return undefined;
}

export interface DeleteOutcome {
  deleted: string[];
  failures: Array<{ path: string; reason: string }>;
}

const depth = (p: string) => p.split("/").length;

export async function deletePaths(
  ctx: TreeContext,
  paths: string[],
  onProgress?: (done: number, total: number) => void,
): Promise<DeleteOutcome> {
  const epoch = epochOf(ctx);
  const ordered = [...paths].sort((a, b) => depth(b) - depth(a));
  const outcome: DeleteOutcome = { deleted: [], failures: [] };
  let done = 0;
  for (const path of ordered) {
    try {
      await ctx.registry().deletePath?.(path);
      try {
        await deletePath(path, epoch);
        outcome.deleted.push(path);
      } catch (e) {
        outcome.failures.push({ path, reason: errorText(e) });
      }
    } catch (e) {
      // the server still has it, so the file stays too
      outcome.failures.push({ path, reason: errorText(e) });
    }
    onProgress?.(++done, ordered.length);
  }
  return outcome;
}

export function deleteFailureText(failures: DeleteOutcome["failures"]): string | null {
  if (failures.length === 0) return null;
  if (failures.length === 1) return `Couldn't delete "${failures[0]!.path}" — ${failures[0]!.reason}`;
  return `Couldn't delete ${failures.length} items — ${failures[0]!.reason}`;
}

// After items left the vault: they leave the order and the tabs, the open
// note closes when it was one of them, and the tree is listed again.
export async function tidyAfterRemoval(ctx: TreeContext, removed: string[]): Promise<void> {
  const s = ctx.store();
  if (removed.length > 0) {
    let order = s.itemOrder;
    for (const p of removed) order = removeFromOrder(order, p);
    s.setItemOrder(order);
    s.pruneTabs(removed);
    const open = s.openNote?.path;
    if (open && removed.some((p) => isAtOrUnder(open, p))) s.closeNote();
  }
  await refresh(ctx);
}

export async function deleteAndTidy(
  ctx: TreeContext,
  paths: string[],
  onProgress?: (done: number, total: number) => void,
): Promise<DeleteOutcome> {
  const outcome = await deletePaths(ctx, paths, onProgress);
  const failure = deleteFailureText(outcome.failures);
  if (failure) ctx.toast(failure, "error");
  await tidyAfterRemoval(ctx, outcome.deleted);
  return outcome;
}

export interface ImportResult {
  imported: string[];
  files: number;
  skipped: number;
}

export function importSummary(r: ImportResult): { text: string; tone: "success" | "neutral" } {
  let text = r.files > 0 ? `Imported ${r.files} file${r.files === 1 ? "" : "s"}` : "Nothing imported";
  if (r.skipped > 0) text += ` · ${r.skipped} skipped`;
  return { text, tone: r.files > 0 ? "success" : "neutral" };
}

async function registerImported(ctx: TreeContext, imported: string[]): Promise<void> {
  const s = ctx.store();
  if (!s.syncEnabled) return;
  for (const t of s.titles) {
    if (!/\.md$/i.test(t.path) || !imported.some((p) => isAtOrUnder(t.path, p))) continue;
    try {
      await ctx.registry().registerNote(t.path, t.title, t.id);
    } catch (e) {
      ctx.log("[import] registerNote failed", e);
    }
  }
}

// Imports into a folder of the vault with the tree's bookkeeping; throws the
// command's failure for the caller's own message.
export async function importInto(ctx: TreeContext, dest: string, sources: string[]): Promise<ImportResult> {
  const result = (await importPaths(dest, sources, epochOf(ctx))) as ImportResult;
  await refresh(ctx);
  await registerImported(ctx, result.imported ?? []);
  const summary = importSummary(result);
  ctx.toast(summary.text, summary.tone);
  return result;
}

export async function importPicked(ctx: TreeContext, dest: string, kind: "files" | "folder"): Promise<void> {
  if (dest === "" && ctx.store().rootFrozen) {
    ctx.toast(FROZEN_CREATE, "error");
    return;
  }
  try {
    const picked = kind === "files" ? await pickFiles() : await pickFolder();
    const sources = picked === null ? [] : Array.isArray(picked) ? picked : [picked];
    if (sources.length === 0) return;
    await importInto(ctx, dest, sources);
  } catch (e) {
    ctx.log(kind === "files" ? "import files failed" : "import folder failed", e);
    ctx.toast("Import failed", "error");
  }
}

export async function exportItem(ctx: TreeContext, node: Pick<TreeNode, "path" | "isDir" | "name">): Promise<void> {
  try {
    const dest = node.isDir ? await pickFolder() : await saveFile(node.name);
    if (!dest) return;
    await exportPath(node.path, dest, epochOf(ctx));
    ctx.toast(`Exported ${node.name}`);
  } catch (e) {
    ctx.log("export failed", e);
    ctx.toast("Export failed", "error");
  }
}

export async function revealItem(ctx: TreeContext, path: string): Promise<void> {
  const vault = ctx.store().vault;
  if (!vault) return;
  try {
    await revealOrOpenPath(`${vault.path}/${path}`);
  } catch (e) {
    ctx.log("reveal failed", e);
    ctx.toast("Couldn't open that in the file manager", "error");
  }
}
