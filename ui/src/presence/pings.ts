// Pings: what the sender writes into its awareness, and which pings in the
// note's awareness are new for the signed-in user.
import type { AwarenessState } from "./peers";

export const PING_FRESH_MS = 10_000;
export const PING_TOAST_MS = 4_000;

export interface PingField {
  to: string;
  name: string;
  at: number;
}

export interface ReceivedPing {
  key: string;
  name: string;
  at: number;
}

export function pingField(to: string, sender: { name?: string | null; email?: string | null } | null | undefined, at: number): PingField {
  return { to, name: sender?.name || sender?.email || "Someone", at };
}

// New pings for `me` from other clients: each (client, time) once, none older than 10 s.
export function newPings(states: Map<number, AwarenessState>, ownClient: number, me: string | null, seen: Set<string>, now: number): ReceivedPing[] {
  if (!me) return [];
  const out: ReceivedPing[] = [];
  for (const [clientId, state] of states) {
    if (clientId === ownClient) continue;
    const ping = state?.ping as Record<string, unknown> | null | undefined;
    if (typeof ping !== "object" || ping === null || ping.to !== me) continue;
    const at = ping.at;
    if (typeof at !== "number" || !Number.isFinite(at)) continue;
    const key = `${clientId}:${at}`;
    if (seen.has(key) || now - at > PING_FRESH_MS) continue;
    seen.add(key);
    out.push({ key, name: typeof ping.name === "string" && ping.name !== "" ? ping.name : "Someone", at });
  }
  return out;
}

export const pingToastText = (name: string) => `🔔 ${name} pinged you`;
