// Short "how long ago" texts for lists and badges.

const MISSING = "—";

function toMillis(then: number | string | Date | null | undefined): number {
  if (then === null || then === undefined) return NaN;
  if (typeof then === "number") return then;
  if (then instanceof Date) return then.getTime();
  return Date.parse(then);
}

// `then` is normally milliseconds since the epoch; server records give an
// ISO text instead, and a missing or unreadable time reads as a dash.
export function relativeTime(then: number | string | Date | null | undefined, now: number = Date.now()): string {
  const thenMs = toMillis(then);
  if (!Number.isFinite(thenMs) || !Number.isFinite(now)) return MISSING;
  // A time in the future (clock skew between machines) counts as now.
  const seconds = Math.max(0, Math.floor((now - thenMs) / 1000));
  if (seconds < 45) return "just now";
  const minutes = Math.floor(seconds / 60);
  if (minutes < 60) return `${Math.max(1, minutes)}m ago`;
  const hours = Math.floor(minutes / 60);
  if (hours < 24) return `${hours}h ago`;
  return `${Math.floor(hours / 24)}d ago`;
}
