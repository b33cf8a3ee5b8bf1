// Timers and the copy mark the MCP screens share.
import { useCallback, useEffect, useRef, useState } from "react";
import { copyText } from "../components";
import { COPIED_MS } from "./mcpLabels";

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

// Redraws every `ms` and gives the time of the latest redraw.
export function useNow(ms: number, enabled = true): number {
  const [now, setNow] = useState(() => Date.now());
  useEvery(ms, () => setNow(Date.now()), enabled);
  return now;
}

// Which text was copied last: its key, for COPIED_MS after the copy unless
// another copy took the mark over. A refused clipboard marks nothing.
export function useCopyMark(): { copied: string | null; copy(key: string, text: string): Promise<void> } {
  const [copied, setCopied] = useState<string | null>(null);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(() => () => void (timer.current && clearTimeout(timer.current)), []);
  const copy = useCallback(async (key: string, text: string) => {
    if (!(await copyText(text))) return;
    if (timer.current) clearTimeout(timer.current);
    setCopied(key);
    timer.current = setTimeout(() => {
      timer.current = null;
      setCopied((k) => (k === key ? null : k));
    }, COPIED_MS);
  }, []);
  return { copied, copy };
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
