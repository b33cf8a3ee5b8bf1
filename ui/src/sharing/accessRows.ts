// The rows of the Access tab: one per synced folder or note, from the
// server's access tree or, without it, from the local tree and the registry;
// their order, and which of them show under the expanded folders.
import type { AccessTree } from "../server/records";
import type { TreeNode } from "../store/types";
import type { TreeRegistry } from "../tree/treeContext";

export type AccessKind = "folder" | "file";

export interface AccessRow {
  kind: AccessKind;
  id: string;
  path: string;
  // null: a folder whose children were never loaded
  hasChildren: boolean | null;
}

export interface SortedAccessRow extends AccessRow {
  key: string;
  name: string;
  depth: number;
  expandable: boolean;
}

export const rowKey = (kind: AccessKind, id: string): string => `${kind}:${id}`;

// Every proper ancestor folder path of the given paths.
function ancestorPaths(paths: Iterable<string>): Set<string> {
  const out = new Set<string>();
  for (const p of paths) {
    for (let cut = p.lastIndexOf("/"); cut > 0; cut = p.lastIndexOf("/", cut - 1)) {
      const parent = p.slice(0, cut);
      if (out.has(parent)) break;
      out.add(parent);
    }
  }
  return out;
}

export function accessRowsFromTree(tree: AccessTree): AccessRow[] {
  const notePath = (n: AccessTree["notes"][number]) => (n.relPath ?? (n as Record<string, unknown>).rel_path) as string;
  const parents = ancestorPaths([...tree.folders.map((f) => f.path), ...tree.notes.map(notePath)]);
  const rows: AccessRow[] = tree.folders.map((f) => ({ kind: "folder", id: f.id, path: f.path, hasChildren: parents.has(f.path) }));
  for (const n of tree.notes) rows.push({ kind: "file", id: n.id, path: notePath(n), hasChildren: false });
  return rows;
}

export function accessRowsFromLocal(
  tree: TreeNode | null,
  registry: Pick<TreeRegistry, "getMapping" | "getFolderId">,
): AccessRow[] {
  const rows: AccessRow[] = [];
  const walk = (nodes: TreeNode[] | null) => {
    for (const n of nodes ?? []) {
      if (!n.isDir) {
        const mapping = registry.getMapping(n.path);
        if (mapping) rows.push({ kind: "file", id: mapping.docId, path: n.path, hasChildren: false });
        continue;
      }
      const id = registry.getFolderId(n.path);
      if (id) rows.push({ kind: "folder", id, path: n.path, hasChildren: n.childrenLoaded ? (n.children?.length ?? 0) > 0 : null });
      walk(n.children);
    }
  };
  walk(tree?.children ?? null);
  return rows;
}

const collator = new Intl.Collator();

export const displayName = (row: Pick<AccessRow, "kind" | "path">): string => {
  const last = row.path.slice(row.path.lastIndexOf("/") + 1);
  return row.kind === "file" ? last.replace(/\.md$/i, "") : last;
};

// Segment by segment: at the first difference a note's own last segment goes
// after anything else, otherwise the segments compare as text; a path that is
// a prefix of the other goes first.
function compareRows(a: { row: AccessRow; segs: string[] }, b: { row: AccessRow; segs: string[] }): number {
  const n = Math.min(a.segs.length, b.segs.length);
  for (let i = 0; i < n; i++) {
    const x = a.segs[i]!;
    const y = b.segs[i]!;
    if (x === y) continue;
    const aNote = a.row.kind === "file" && i === a.segs.length - 1;
    const bNote = b.row.kind === "file" && i === b.segs.length - 1;
    if (aNote !== bNote) return aNote ? 1 : -1;
    const c = collator.compare(x, y);
    if (c !== 0) return c;
  }
  return a.segs.length - b.segs.length;
}

// All rows in display order, each with its key, name, depth and twisty.
export function orderAccessRows(rows: readonly AccessRow[]): SortedAccessRow[] {
  return rows
    .map((row) => ({ row, segs: row.path.split("/") }))
    .sort(compareRows)
    .map(({ row, segs }) => ({
      ...row,
      key: rowKey(row.kind, row.id),
      name: displayName(row),
      depth: segs.length - 1,
      expandable: row.kind === "folder" && row.hasChildren !== false,
    }));
}

// The ordered rows that show: none under a folder row that is not expanded.
export function visibleAccessRows(ordered: readonly SortedAccessRow[], expanded: ReadonlySet<string>): SortedAccessRow[] {
  const folders = new Set<string>();
  for (const r of ordered) if (r.kind === "folder") folders.add(r.path);
  return ordered.filter((r) => {
    for (let cut = r.path.lastIndexOf("/"); cut > 0; cut = r.path.lastIndexOf("/", cut - 1)) {
      const parent = r.path.slice(0, cut);
      if (folders.has(parent) && !expanded.has(parent)) return false;
    }
    return true;
  });
}

export function sortAccessRows(rows: readonly AccessRow[], expanded: ReadonlySet<string>): SortedAccessRow[] {
  return visibleAccessRows(orderAccessRows(rows), expanded);
}

// The folder paths to expand so that `path` shows.
export function pathsToReveal(path: string): string[] {
  const out: string[] = [];
  for (let cut = path.indexOf("/"); cut > 0; cut = path.indexOf("/", cut + 1)) out.push(path.slice(0, cut));
  return out;
}
