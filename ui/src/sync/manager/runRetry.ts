// When a content run that left notes behind (it stopped on its failures, or
// some of its notes failed) is tried again: after a delay that doubles with
// each try that got nothing through, from 2 s up to a minute, jittered so
// that a team's members do not all return at once. A try that got any note
// through starts again from the shortest delay.
import { backoffDelay } from "../core/backoff";

export const RUN_RETRY_BASE_MS = 2_000;
export const RUN_RETRY_MAX_MS = 60_000;

export interface RunOutcome {
  // notes the run got through
  pushed: number;
  // notes it failed or never reached
  waiting: number;
}

// `attempt`: the tries so far that got nothing through. Answers the next
// count and the delay of the retry, null when nothing waits.
export function retryAfterRun(attempt: number, outcome: RunOutcome, random: () => number = Math.random): { attempt: number; delayMs: number | null } {
  const tries = outcome.pushed > 0 ? 0 : attempt;
  if (outcome.waiting === 0) return { attempt: tries, delayMs: null };
  return { attempt: tries + 1, delayMs: backoffDelay(tries, RUN_RETRY_BASE_MS, RUN_RETRY_MAX_MS, random) };
}

// A retry that fell due while another run was under way looks again soon.
export function retryWhileBusy(random: () => number = Math.random): number {
  return backoffDelay(0, RUN_RETRY_BASE_MS, RUN_RETRY_MAX_MS, random);
}
