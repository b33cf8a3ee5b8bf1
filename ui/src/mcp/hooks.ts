// Timers the MCP screens share.
import { useCallback, useEffect, useRef } from "react";

// Runs `tick` every `ms` while mounted (and `enabled`); the latest `tick` is used.
export function useEvery(ms: number, tick: () => void, enabled = true): void {
  const ref = useRef(tick);
  ref.current = tick;
  useEffect(() => {
    if (!enabled) return;
    const id = setInterval(() => ref.current(), ms);
    return () => clearInterval(id);
  }, [ms, enabled]);
}

// True while the component that asked is mounted; answers after that are dropped.
export function useMounted(): () => boolean {
  const mounted = useRef(true);
  useEffect(() => {
    mounted.current = true;
    return () => void (mounted.current = false);
  }, []);
  return useCallback(() => mounted.current, []);
}
