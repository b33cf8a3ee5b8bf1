// Who is viewing what, for the tree's rows.
import type { PresenceEntry, TreeNode } from "../store/types";

export type ViewerGroups = Map<string, PresenceEntry[]>;

export function groupViewers(presence: PresenceEntry[]): ViewerGroups {
  const groups: ViewerGroups = new Map();
  for (const p of presence) {
    if (!p.docId) continue;
    const list = groups.get(p.docId) ?? [];
    list.push(p);
    groups.set(p.docId, list);
  }
  return groups;
}

// A file shows its document's viewers; a closed folder shows each member
// once who views a mapped note beneath it among the loaded nodes.
export function rowViewers(
  node: Pick<TreeNode, "path" | "isDir" | "children">,
  isOpen: boolean,
  groups: ViewerGroups,
  docIdByPath: Record<string, string>,
): PresenceEntry[] {
  if (groups.size === 0) return [];
  if (!node.isDir) {
    const docId = docIdByPath[node.path];
    return docId ? groups.get(docId) ?? [] : [];
  }
  if (isOpen) return [];
  const seen = new Set<string>();
  const out: PresenceEntry[] = [];
  const walk = (nodes: TreeNode[] | null) => {
    for (const n of nodes ?? []) {
      if (n.isDir) {
        walk(n.children);
        continue;
      }
      const docId = docIdByPath[n.path];
      for (const p of (docId && groups.get(docId)) || []) {
        if (seen.has(p.userId)) continue;
        seen.add(p.userId);
        out.push(p);
      }
    }
  };
  walk(node.children);
  return out;
}

// Up to three avatars; with more, two and "+" the rest.
export function visibleViewers(viewers: PresenceEntry[]): { shown: PresenceEntry[]; overflow: number } {
  if (viewers.length <= 3) return { shown: viewers, overflow: 0 };
  return { shown: viewers.slice(0, 2), overflow: viewers.length - 2 };
}
