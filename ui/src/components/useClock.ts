// A clock for relative times: the current time, refreshed every `everyMs`
// while `running`. Shared, so screens with relative times keep no timer of their own.
import { useEffect, useState } from "react";

export function useClock(everyMs: number, running = true): number {
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    if (!running) return;
    setNow(Date.now());
    const timer = setInterval(() => setNow(Date.now()), everyMs);
    return () => clearInterval(timer);
  }, [everyMs, running]);
  return now;
}
