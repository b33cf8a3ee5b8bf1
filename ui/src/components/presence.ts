// Identity colours of users and the tones their activity status shows as.

export const PRESENCE_COLORS = [
  "#6366f1",
  "#3b82f6",
  "#0ea5e9",
  "#06b6d4",
  "#14b8a6",
  "#10b981",
  "#22c55e",
  "#84cc16",
  "#a855f7",
  "#8b5cf6",
  "#d946ef",
  "#ec4899",
] as const;

// The colour of a user who is not available.
export const OFFLINE_COLOR = "#94a3b8";

// Colours that come from another client end up in CSS, where anything but a
// plain hex colour (say `url(…)`) would make the page fetch from wherever the
// sender chose.
const HEX_COLOUR = /^#(?:[0-9a-fA-F]{3}|[0-9a-fA-F]{4}|[0-9a-fA-F]{6}|[0-9a-fA-F]{8})$/;

export function isHexColour(value: unknown): value is string {
  return typeof value === "string" && HEX_COLOUR.test(value);
}

export function hexColourOr(value: unknown, fallback: string): string {
  return isHexColour(value) ? value : fallback;
}

export type ActivityStatus = "online" | "away" | "busy" | "invisible";
export type PresenceTone = "online" | "away" | "busy" | "offline";

export interface PresenceUser {
  id: string;
  name: string;
  color: string;
  status?: string;
}

// 32-bit FNV-1a over UTF-16 code units (not UTF-8 bytes), so every client
// gives a user the same colour.
export function fnv1a32(text: string): number {
  let hash = 2166136261;
  for (let i = 0; i < text.length; i++) {
    hash ^= text.charCodeAt(i);
    hash = Math.imul(hash, 16777619) >>> 0;
  }
  return hash >>> 0;
}

export function presenceColor(userId?: string | null): string {
  if (!userId) return PRESENCE_COLORS[0];
  return PRESENCE_COLORS[fnv1a32(userId) % PRESENCE_COLORS.length];
}

export function presenceUser(id: string, name: string, status?: string): PresenceUser {
  const user: PresenceUser = { id, name, color: presenceColor(id) };
  if (status !== undefined) user.status = status;
  return user;
}

export function presenceTone(status?: string | null): PresenceTone {
  switch (status) {
    case "away":
      return "away";
    case "busy":
      return "busy";
    case "invisible":
      return "offline";
    default:
      return "online";
  }
}

export function isAvailableTone(tone: PresenceTone): boolean {
  return tone === "online" || tone === "busy";
}

// The names the notes, tree and editor screens use for the same helpers.
export const userColor = presenceColor;
export const statusTone = presenceTone;
