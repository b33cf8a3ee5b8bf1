// When a failed registry pull is tried again: a failure of the connection or
// of the server is, with a growing delay, while the vault socket is up (when
// it is away, its return pulls anyway); a refusal (4xx) is not.
import { backoffDelay } from "./backoff";
import { isClientError } from "./retry";

export const PULL_RETRY_BASE_MS = 1000;
export const PULL_RETRY_MAX_MS = 30_000;

export function pullRetryDelay(error: unknown, failures: number, socketUp: boolean, random: () => number = Math.random): number | null {
  if (!socketUp || isClientError(error)) return null;
  return backoffDelay(failures, PULL_RETRY_BASE_MS, PULL_RETRY_MAX_MS, random);
}

// Whether the pass left a note or folder unregistered for a reason that may
// pass (no connection, a server error), not for a refusal ("4xx: …").
export function registrationWillRetry(failures: readonly { kind: string; reason: string }[]): boolean {
  return failures.some((f) => (f.kind === "note" || f.kind === "folder") && !/^4\d\d: /.test(f.reason));
}
