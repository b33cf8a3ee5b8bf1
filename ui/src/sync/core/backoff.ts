// The retry delay every sync layer uses: exponential with a cap, jittered by
// a factor between 0.5 and 1 so that many clients do not return at once.
export function backoffDelay(attempt: number, baseMs: number, maxMs: number, random: () => number = Math.random): number {
  return Math.min(maxMs, baseMs * 2 ** attempt) * (0.5 + 0.5 * random());
}
