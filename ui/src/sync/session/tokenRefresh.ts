// When a document token has to be replaced: a minute before it expires, but
// never sooner than 5 s, so a clock that runs ahead of the server's cannot
// make a session mint tokens in a loop.

const MIN_REFRESH_MS = 5_000;
const REFRESH_LEAD_MS = 60_000;
// A token whose expiry cannot be read is treated as having ten minutes left.
const UNREADABLE_SECONDS_LEFT = 600;

// The `exp` claim (Unix seconds) of a JSON Web Token, or null when the token
// is not three dot-separated parts, its payload is not Base64url JSON, or
// `exp` is not a number.
export function tokenExpiry(token: string): number | null {
  const parts = token.split(".");
  if (parts.length !== 3) return null;
  try {
    const binary = atob(parts[1]!.replace(/-/g, "+").replace(/_/g, "/"));
    const bytes = Uint8Array.from(binary, (c) => c.charCodeAt(0));
    const claims: unknown = JSON.parse(new TextDecoder("utf-8", { fatal: true }).decode(bytes));
    const exp = claims !== null && typeof claims === "object" ? (claims as { exp?: unknown }).exp : undefined;
    return typeof exp === "number" && Number.isFinite(exp) ? exp : null;
  } catch {
    return null;
  }
}

// Milliseconds from `nowMs` until the token should be refreshed.
export function refreshDelayMs(token: string, nowMs: number): number {
  const exp = tokenExpiry(token);
  const secondsLeft = exp === null ? UNREADABLE_SECONDS_LEFT : Math.max(0, exp - Math.floor(nowMs / 1000));
  return Math.max(MIN_REFRESH_MS, secondsLeft * 1000 - REFRESH_LEAD_MS);
}
