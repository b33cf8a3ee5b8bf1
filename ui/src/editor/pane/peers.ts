// Who is in the note, from the awareness states, and the pings addressed to
// the signed-in user.
import { userColor } from "../../components/presence";

export interface Peer {
  id: string;
  name: string;
  color: string;
  status: string;
  line: number | null;
  lastActive: number | null;
}

type State = Record<string, unknown> | null | undefined;
const num = (v: unknown): number | null => (typeof v === "number" && Number.isFinite(v) ? v : null);
const str = (v: unknown): string | null => (typeof v === "string" && v !== "" ? v : null);

export function collectPeers(states: Map<number, State>): Peer[] {
  const byId = new Map<string, Peer>();
  for (const state of states.values()) {
    const user = (state?.user ?? null) as Record<string, unknown> | null;
    const id = str(user?.id);
    if (!id) continue;
    const activity = (state?.activity ?? null) as Record<string, unknown> | null;
    const line = num(activity?.line);
    const at = num(activity?.at);
    const status = str(user?.status) ?? str(state?.status) ?? "";
    const known = byId.get(id);
    if (!known) {
      byId.set(id, { id, name: str(user?.name) ?? "Someone", color: str(user?.color) ?? userColor(id), status, line, lastActive: at });
      continue;
    }
    if (known.line === null) known.line = line;
    if (!known.status) known.status = status;
    if (at !== null && (known.lastActive === null || at > known.lastActive)) known.lastActive = at;
  }
  return [...byId.values()];
}

// Equal lists keep the earlier one, so an awareness change that alters no
// entry (the caret moving, each keystroke) does not render the pane again.
export function samePeers(a: readonly Peer[], b: readonly Peer[]): boolean {
  if (a.length !== b.length) return false;
  return a.every((p, i) => {
    const q = b[i];
    return p.id === q.id && p.name === q.name && p.color === q.color && p.status === q.status && p.line === q.line && p.lastActive === q.lastActive;
  });
}

export const PING_FRESH_MS = 10_000;
export const PING_NOTICE_MS = 4_000;

export interface Ping {
  key: string;
  from: string;
}

// New pings for `me`: each (client, time) once, and none older than 10 s.
export function newPings(states: Map<number, State>, me: string | null, seen: Set<string>, now: number): Ping[] {
  if (!me) return [];
  const out: Ping[] = [];
  for (const [clientId, state] of states) {
    const ping = (state?.ping ?? null) as Record<string, unknown> | null;
    const at = num(ping?.at);
    if (!ping || ping.to !== me || at === null) continue;
    const key = `${clientId}:${at}`;
    if (seen.has(key) || now - at > PING_FRESH_MS) continue;
    seen.add(key);
    out.push({ key, from: str(ping.from) ?? "Someone" });
  }
  return out;
}

export const pingNotice = (from: string) => `🔔 ${from} pinged you`;
