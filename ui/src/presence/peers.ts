// Who is in the note, from its awareness: one peer per user, in the order
// their users first appear.
import { hexColourOr, presenceColor } from "../components/presence";

export interface Peer {
  id: string;
  name: string;
  color: string;
  status: string;
  line: number | null;
  lastActive: number | null;
}

export type AwarenessState = Record<string, unknown> | null | undefined;

// What `collectPeers` reads: an awareness, or its states alone.
export interface StatesSource {
  getStates(): Map<number, AwarenessState>;
}

const num = (v: unknown): number | null => (typeof v === "number" && Number.isFinite(v) ? v : null);
const text = (v: unknown): string | null => (typeof v === "string" && v !== "" ? v : null);
const record = (v: unknown): Record<string, unknown> | null =>
  typeof v === "object" && v !== null ? (v as Record<string, unknown>) : null;

export function collectPeers(awareness: StatesSource): Peer[] {
  const byId = new Map<string, Peer>();
  for (const state of awareness.getStates().values()) {
    const user = record(state?.user);
    const id = text(user?.id);
    if (!id) continue;
    const activity = record(state?.activity);
    const line = num(activity?.line);
    const at = num(activity?.at);
    const status = text(user?.status) ?? "";
    const known = byId.get(id);
    if (!known) {
      byId.set(id, { id, name: text(user?.name) ?? "Someone", color: hexColourOr(user?.color, presenceColor(id)), status, line, lastActive: at });
      continue;
    }
    if (known.line === null) known.line = line;
    if (!known.status) known.status = status;
    if (at !== null && (known.lastActive === null || at > known.lastActive)) known.lastActive = at;
  }
  return [...byId.values()];
}

// Equal lists keep the earlier one, so an awareness change that alters no
// peer (a caret moving, each keystroke) does not render the view again.
export function samePeers(a: readonly Peer[], b: readonly Peer[]): boolean {
  if (a.length !== b.length) return false;
  return a.every((p, i) => {
    const q = b[i]!;
    return p.id === q.id && p.name === q.name && p.color === q.color && p.status === q.status && p.line === q.line && p.lastActive === q.lastActive;
  });
}
