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

export interface PreparedRows {
  rows: readonly AccessRow[];
  folderPaths: Set<string>;
  // rows by their nearest folder row above ("" for none), in no order yet
  groups: Map<string, AccessRow[]>;
  // groups already put in order; a group is ordered, and its rows get their
  // keys and names, only once it shows
  ordered: Map<string, SortedAccessRow[]>;
  byKey: Map<string, SortedAccessRow> | null;
}

const sortedRow = (row: AccessRow): SortedAccessRow => {
  let depth = 0;
  for (let i = row.path.indexOf("/"); i >= 0; i = row.path.indexOf("/", i + 1)) depth++;
  return {
    ...row,
    key: rowKey(row.kind, row.id),
    name: displayName(row),
    depth,
    expandable: row.kind === "folder" && row.hasChildren !== false,
  };
};

// The rows grouped under their folders; nothing is sorted or named here, so
// a large vault's first rows cost little more than its top level.
export function prepareAccessRows(rows: readonly AccessRow[]): PreparedRows {
  const folderPaths = new Set<string>();
  for (const r of rows) if (r.kind === "folder") folderPaths.add(r.path);
  const groups: PreparedRows["groups"] = new Map();
  for (const row of rows) {
    let parent = "";
    for (let cut = row.path.lastIndexOf("/"); cut > 0; cut = row.path.lastIndexOf("/", cut - 1)) {
      const p = row.path.slice(0, cut);
      if (folderPaths.has(p)) {
        parent = p;
        break;
      }
    }
    const group = groups.get(parent);
    if (group) group.push(row);
    else groups.set(parent, [row]);
  }
  return { rows, folderPaths, groups, ordered: new Map(), byKey: null };
}

function orderedGroup(prepared: PreparedRows, parent: string): SortedAccessRow[] {
  let out = prepared.ordered.get(parent);
  if (!out) {
    out = (prepared.groups.get(parent) ?? [])
      .map((row) => ({ row, segs: row.path.split("/") }))
      .sort(compareRows)
      .map((e) => prepared.byKey?.get(rowKey(e.row.kind, e.row.id)) ?? sortedRow(e.row));
    prepared.ordered.set(parent, out);
  }
  return out;
}

// A row by its key, wherever it is; the map is made on the first ask.
export function rowByKey(prepared: PreparedRows, key: string): SortedAccessRow | null {
  if (!prepared.byKey) {
    const byKey = new Map<string, SortedAccessRow>();
    for (const group of prepared.ordered.values()) for (const r of group) byKey.set(r.key, r);
    for (const r of prepared.rows) {
      const k = rowKey(r.kind, r.id);
      if (!byKey.has(k)) byKey.set(k, sortedRow(r));
    }
    prepared.byKey = byKey;
  }
  return prepared.byKey.get(key) ?? null;
}

export const folderRowAt = (prepared: PreparedRows, path: string): SortedAccessRow | null =>
  prepared.folderPaths.has(path) ? rowByKey(prepared, rowKey("folder", prepared.rows.find((r) => r.kind === "folder" && r.path === path)!.id)) : null;

// The rows that show, in order: a folder's rows follow it while it is expanded.
export function visibleAccessRows(prepared: PreparedRows, expanded: ReadonlySet<string>): SortedAccessRow[] {
  const out: SortedAccessRow[] = [];
  const visit = (parent: string) => {
    for (const row of orderedGroup(prepared, parent)) {
      out.push(row);
      if (row.kind === "folder" && expanded.has(row.path)) visit(row.path);
    }
  };
  visit("");
  return out;
}

export function sortAccessRows(rows: readonly AccessRow[], expanded: ReadonlySet<string>): SortedAccessRow[] {
  return visibleAccessRows(prepareAccessRows(rows), expanded);
}

// The folder paths to expand so that `path` shows.
export function pathsToReveal(path: string): string[] {
  const out: string[] = [];
  for (let cut = path.indexOf("/"); cut > 0; cut = path.indexOf("/", cut + 1)) out.push(path.slice(0, cut));
  return out;
}
