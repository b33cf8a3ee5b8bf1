// Which text was copied last: its key, for COPIED_MS after the copy unless
// another copy took the mark over. A refused clipboard marks nothing.
import { useCallback, useEffect, useRef, useState } from "react";
import { copyText } from "./copyText";

export const COPIED_MS = 1_500;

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
