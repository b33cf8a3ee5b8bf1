import type { NoteLastEdit } from "../../store/types";
import type { NoteMeta } from "../registry/vaultRegistry";

// The store keeps who edited a note last with plain fields.
export function metaForStore(meta: Record<string, NoteMeta>): Record<string, NoteLastEdit> {
  const out: Record<string, NoteLastEdit> = {};
  for (const [path, m] of Object.entries(meta)) {
    const at = typeof m.at === "number" ? m.at : Date.parse(String(m.at));
    out[path] = { userId: m.userId ?? "", name: m.name ?? "", at: Number.isFinite(at) ? at : 0 };
  }
  return out;
}
