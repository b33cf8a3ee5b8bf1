// The SHA-256 of the open note's live text: at once, and again 250 ms after
// the last change. The version whose hash equals it is what the editor shows.
import { useEffect, useState } from "react";
import type * as Y from "yjs";
import { noteBridges, sha256Text } from "../bridge";

export const FINGERPRINT_DELAY_MS = 250;
// The bridge of the open note can be replaced (a rebind after a reconnect).
const BRIDGE_CHECK_MS = 1000;

export interface TextSource {
  currentBridge(): { docId: string; text: Y.Text } | null;
}

function useBridgeOf(docId: string, source: TextSource) {
  const pick = () => {
    const b = source.currentBridge();
    return b && b.docId === docId ? b : null;
  };
  const [bridge, setBridge] = useState(pick);
  useEffect(() => {
    const id = setInterval(() => setBridge(pick), BRIDGE_CHECK_MS);
    return () => clearInterval(id);
  }, [docId, source]); // eslint-disable-line react-hooks/exhaustive-deps
  return bridge;
}

export function useFingerprint(docId: string, source: TextSource = noteBridges): string | null {
  const bridge = useBridgeOf(docId, source);
  const [fingerprint, setFingerprint] = useState<string | null>(null);
  useEffect(() => {
    if (!bridge) {
      setFingerprint(null);
      return;
    }
    let live = true;
    let run = 0;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const compute = () => {
      const mine = ++run;
      void sha256Text(bridge.text.toString()).then((hash) => {
        if (live && mine === run) setFingerprint(hash);
      });
    };
    const onChange = () => {
      clearTimeout(timer);
      timer = setTimeout(compute, FINGERPRINT_DELAY_MS);
    };
    compute();
    bridge.text.observe(onChange);
    return () => {
      live = false;
      clearTimeout(timer);
      bridge.text.unobserve(onChange);
    };
  }, [bridge]);
  return fingerprint;
}
