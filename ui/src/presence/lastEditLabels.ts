// The texts of a note's last edit: "edited 5m ago" and its tooltip.
import { relativeTime } from "../components/relativeTime";

export const relativeIso = (iso: string | number, now: number = Date.now()): string => relativeTime(iso, now);

export function editedByLabel(name: string | null | undefined, at: string | number | null | undefined, now: number = Date.now()): string {
  const who = name?.trim() || "Someone";
  return at === null || at === undefined ? `Edited by ${who}` : `Edited by ${who} · ${relativeTime(at, now)}`;
}
