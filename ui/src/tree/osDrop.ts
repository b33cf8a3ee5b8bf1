// Files dropped from other programs: attached to the open note when they
// land outside the tree on a writable editor, otherwise imported into the
// folder under the pointer (or the top level).
import type { WindowFileDrop } from "../commands";
import { fileKind } from "../editor/fileKind";
import type { EditorLink } from "./editorLink";
import { importInto } from "./treeActions";
import type { TreeContext } from "./treeContext";

export interface DropPlace {
  // the point in CSS pixels
  x: number;
  y: number;
  insideTree: boolean;
  // data-tree-dir of the nearest element under the point that has one
  treeDir: string | null;
}

export type DropRoute = { kind: "none" } | { kind: "attach" } | { kind: "import"; dest: string; openSingle: boolean };

export function routeDrop(paths: string[], place: DropPlace, writableEditor: boolean): DropRoute {
  if (paths.length === 0) return { kind: "none" };
  if (!place.insideTree && writableEditor) return { kind: "attach" };
  const dest = place.insideTree ? place.treeDir ?? "" : "";
  return { kind: "import", dest, openSingle: !place.insideTree };
}

export const toCssPixels = (p: { x: number; y: number }, ratio: number) => {
  const r = ratio > 0 && Number.isFinite(ratio) ? ratio : 1;
  return { x: p.x / r, y: p.y / r };
};

export async function handleDrop(
  ctx: TreeContext,
  editor: EditorLink,
  paths: string[],
  place: DropPlace,
): Promise<void> {
  const route = routeDrop(paths, place, editor.hasWritableEditor());
  if (route.kind === "none") return;
  if (route.kind === "attach") {
    try {
      const parts: string[] = [];
      for (const p of paths) parts.push(await editor.attachExternalFile(p));
      editor.insertBlockAtSelection(parts.join("\n"));
      const s = ctx.store();
      await Promise.all([s.refreshTree(), s.refreshTitles()]);
    } catch (e) {
      ctx.log("attach (drop) failed", e);
      ctx.toast("Couldn't attach file", "error");
    }
    return;
  }
  try {
    const result = await importInto(ctx, route.dest, paths);
    const only = result.imported ?? [];
    if (route.openSingle && only.length === 1) {
      const kind = fileKind(only[0]!);
      if (kind === "image" || kind === "pdf") await ctx.store().openNoteByPath(only[0]!);
    }
  } catch (e) {
    ctx.log("import (drop) failed", e);
    ctx.toast("Import failed", "error");
  }
}

// Tracks drags that began inside the page, whose window events are ignored.
export function watchInPageDrag(win: Window = window): { active(): boolean; stop(): void } {
  let dragging = false;
  const on = () => (dragging = true);
  const off = () => (dragging = false);
  const ends = ["dragend", "drop", "mouseup", "pointerup"] as const;
  win.document.addEventListener("dragstart", on, true);
  ends.forEach((e) => win.document.addEventListener(e, off, true));
  win.addEventListener("blur", off);
  return {
    active: () => dragging,
    stop() {
      win.document.removeEventListener("dragstart", on, true);
      ends.forEach((e) => win.document.removeEventListener(e, off, true));
      win.removeEventListener("blur", off);
    },
  };
}

export function dropPlaceAt(drop: WindowFileDrop, tree: Element | null, ratio: number, doc: Document = document): DropPlace {
  const { x, y } = toCssPixels(drop.position, ratio);
  const rect = tree?.getBoundingClientRect();
  const insideTree = !!rect && x >= rect.left && x <= rect.right && y >= rect.top && y <= rect.bottom;
  const hit = doc.elementFromPoint?.(x, y) ?? null;
  const carrier = hit?.closest?.("[data-tree-dir]") ?? null;
  return { x, y, insideTree, treeDir: carrier ? carrier.getAttribute("data-tree-dir") : null };
}
