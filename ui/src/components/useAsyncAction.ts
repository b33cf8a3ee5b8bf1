import { useCallback, useEffect, useRef, useState } from "react";

export type AsyncPhase = "idle" | "pending" | "done" | "error";

export interface AsyncActionOptions {
  // Show "done" for a moment after success.
  confirm?: boolean;
  // Keep failures inside the hook instead of rethrowing them to the caller.
  swallow?: boolean;
}

export interface AsyncAction<A extends unknown[], R> {
  run: (...args: A) => Promise<R | undefined>;
  pending: boolean;
  showPending: boolean;
  done: boolean;
  error: unknown;
  phase: AsyncPhase;
  reset: () => void;
}

// A fast action never flashes a spinner.
export const PENDING_DELAY_MS = 140;
export const DONE_HOLD_MS = 900;

export function useAsyncAction<A extends unknown[], R>(
  action: (...args: A) => Promise<R> | R,
  { confirm = false, swallow = false }: AsyncActionOptions = {},
): AsyncAction<A, R> {
  const [phase, setPhase] = useState<AsyncPhase>("idle");
  const [error, setError] = useState<unknown>(null);
  const [delayed, setDelayed] = useState(false);

  const actionRef = useRef(action);
  actionRef.current = action;
  const optionsRef = useRef({ confirm, swallow });
  optionsRef.current = { confirm, swallow };

  const inFlight = useRef(false);
  const mounted = useRef(false);
  const timers = useRef<Set<ReturnType<typeof setTimeout>>>(new Set());

  const clearTimers = useCallback(() => {
    for (const t of timers.current) clearTimeout(t);
    timers.current.clear();
  }, []);

  const later = useCallback((ms: number, fn: () => void) => {
    const t = setTimeout(() => {
      timers.current.delete(t);
      fn();
    }, ms);
    timers.current.add(t);
  }, []);

  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
      clearTimers();
    };
  }, [clearTimers]);

  const run = useCallback(
    async (...args: A): Promise<R | undefined> => {
      if (inFlight.current) return undefined;
      inFlight.current = true;
      clearTimers();
      setPhase("pending");
      setError(null);
      later(PENDING_DELAY_MS, () => {
        if (inFlight.current && mounted.current) setDelayed(true);
      });
      try {
        const result = await actionRef.current(...args);
        if (mounted.current) {
          setDelayed(false);
          if (optionsRef.current.confirm) {
            setPhase("done");
            later(DONE_HOLD_MS, () => {
              if (mounted.current) setPhase("idle");
            });
          } else {
            setPhase("idle");
          }
        }
        return result;
      } catch (e) {
        if (mounted.current) {
          setDelayed(false);
          setPhase("error");
          setError(e);
        }
        // The caller may still want to know even when the component is gone.
        if (!optionsRef.current.swallow) throw e;
        return undefined;
      } finally {
        inFlight.current = false;
      }
    },
    [clearTimers, later],
  );

  const reset = useCallback(() => {
    clearTimers();
    setDelayed(false);
    setPhase("idle");
    setError(null);
  }, [clearTimers]);

  return {
    run,
    pending: phase === "pending",
    showPending: phase === "pending" && delayed,
    done: phase === "done",
    error,
    phase,
    reset,
  };
}
