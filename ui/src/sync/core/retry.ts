// Retries of single registry calls, and the readers that turn a server failure
// into the reason and code of a failure record.
import { ApiError } from "../../server/apiError";
import { backoffDelay } from "./backoff";

export interface RetryOptions {
  attempts?: number;
  baseMs?: number;
  maxMs?: number;
  // told the signal, so a sleep can end when the work is abandoned
  sleep?: (ms: number, signal?: AbortSignal) => Promise<void>;
  random?: () => number;
  isTerminal?: (error: unknown) => boolean;
  shouldStop?: () => boolean;
  // aborted once the work is abandoned: no attempt starts and a sleep ends at once
  signal?: AbortSignal;
}

export type RetryResult<T> =
  | { ok: true; value: T }
  | { ok: false; error: unknown; terminal: true; attempts: number };

// Resolves after `ms`, or as soon as the signal aborts.
export function sleepUnlessAborted(ms: number, signal?: AbortSignal): Promise<void> {
  if (signal?.aborted) return Promise.resolve();
  return new Promise<void>((resolve) => {
    const done = () => {
      clearTimeout(timer);
      signal?.removeEventListener("abort", done);
      resolve();
    };
    const timer = setTimeout(done, ms);
    signal?.addEventListener("abort", done, { once: true });
  });
}

export async function retryWithBackoff<T>(fn: () => Promise<T>, options: RetryOptions = {}): Promise<RetryResult<T>> {
  const attempts = Math.max(1, Math.floor(options.attempts ?? 3));
  const baseMs = options.baseMs ?? 400;
  const maxMs = options.maxMs ?? 5000;
  const sleep = options.sleep ?? sleepUnlessAborted;
  const signal = options.signal;
  const random = options.random ?? Math.random;
  const isTerminal = options.isTerminal ?? (() => false);
  const stopAsked = options.shouldStop ?? (() => false);
  const shouldStop = () => (signal?.aborted ?? false) || stopAsked();
  let lastError: unknown = new Error("no attempt ran");
  for (let n = 1; n <= attempts; n++) {
    if (shouldStop()) return { ok: false, error: lastError, terminal: true, attempts: n - 1 };
    try {
      return { ok: true, value: await fn() };
    } catch (error) {
      lastError = error;
      if (isTerminal(error) || n === attempts) return { ok: false, error, terminal: true, attempts: n };
      await sleep(backoffDelay(n - 1, baseMs, maxMs, random), signal);
    }
  }
  // unreachable: the loop returns on its last attempt
  return { ok: false, error: lastError, terminal: true, attempts };
}

export function failureReason(error: unknown): string {
  if (error instanceof ApiError) return `${error.status}: ${error.message}`;
  if (error instanceof Error) return error.message;
  return String(error);
}

export function errorCode(error: unknown): string | null {
  if (!(error instanceof ApiError)) return null;
  const body = error.body;
  if (body !== null && typeof body === "object" && typeof (body as { code?: unknown }).code === "string") {
    return (body as { code: string }).code;
  }
  return null;
}

export function isClientError(error: unknown): boolean {
  return error instanceof ApiError && error.status >= 400 && error.status <= 499;
}
