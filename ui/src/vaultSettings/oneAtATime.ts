// A tab's busy flag: while one of its actions runs, the others do not start
// and its buttons show disabled.
import { useCallback, useEffect, useRef, useState } from "react";

export function useOneAtATime(): { busy: boolean; run(action: () => Promise<void>): Promise<void> } {
  const running = useRef(false);
  const mounted = useRef(true);
  const [busy, setBusy] = useState(false);
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);
  const run = useCallback(async (action: () => Promise<void>) => {
    if (running.current) return;
    running.current = true;
    setBusy(true);
    try {
      await action();
    } finally {
      running.current = false;
      if (mounted.current) setBusy(false);
    }
  }, []);
  return { busy, run };
}
