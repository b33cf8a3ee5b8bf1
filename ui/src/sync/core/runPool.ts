// A bounded worker pool: at most `concurrency` calls of `fn` in flight over one
// shared cursor. A failing item never stops the others; the caller records
// failures inside `fn`. `shouldStop` and the signal are consulted before each
// item so a stale run stops taking work at once.

export const REGISTRY_POOL_SIZE = 6;
export const CONTENT_PUSH_POOL_SIZE = 4;
// Pushes in flight when their sessions share one socket: each costs the
// server a loaded document, not a connection, and each spends most of its
// time waiting on this device's disk and the server's answers.
export const SHARED_SOCKET_PUSH_POOL_SIZE = 16;

export interface RunPoolOptions {
  concurrency: number;
  shouldStop?: () => boolean;
  // aborted once the run's work is abandoned
  signal?: AbortSignal;
}

export async function runPool<T>(
  items: readonly T[],
  fn: (item: T, index: number) => Promise<unknown> | unknown,
  options: RunPoolOptions,
): Promise<void> {
  if (items.length === 0) return;
  const stopAsked = options.shouldStop ?? (() => false);
  const signal = options.signal;
  const shouldStop = () => (signal?.aborted ?? false) || stopAsked();
  const workers = Math.max(1, Math.min(Math.floor(options.concurrency) || 1, items.length));
  let cursor = 0;
  const worker = async (): Promise<void> => {
    while (cursor < items.length) {
      if (shouldStop()) return;
      const index = cursor++;
      try {
        await fn(items[index], index);
      } catch {
        // swallowed on purpose: one item's failure is its own record
      }
    }
  };
  await Promise.all(Array.from({ length: workers }, worker));
}
