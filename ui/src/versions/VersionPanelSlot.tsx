// The version panel's place in the vault layout: one panel per document id
// (a new id mounts a fresh one), kept on screen while it slides out, and
// closed when anything inside it fails.
import { useEffect, useState } from "react";
import { ErrorBoundary } from "../components";
import { usePrefersReducedMotion } from "../shell/reducedMotion";
import { useApp } from "../store";
import { VersionHistoryPanel } from "./VersionHistoryPanel";

export const SLIDE_MS = 280;
export const FADE_MS = 120;

export function VersionPanelSlot() {
  const docId = useApp((s) => s.versionPanelDocId);
  const close = useApp((s) => s.closeVersionPanel);
  const reduced = usePrefersReducedMotion();
  const [leavingId, setLeavingId] = useState<string | null>(null);
  const [shownId, setShownId] = useState<string | null>(docId);

  if (docId !== null && docId !== shownId) {
    setShownId(docId);
    setLeavingId(null);
  } else if (docId === null && shownId !== null) {
    setLeavingId(shownId);
    setShownId(null);
  }

  useEffect(() => {
    if (leavingId === null) return;
    const id = setTimeout(() => setLeavingId(null), reduced ? FADE_MS : SLIDE_MS);
    return () => clearTimeout(id);
  }, [leavingId, reduced]);

  const id = shownId ?? leavingId;
  if (id === null) return null;
  return (
    <ErrorBoundary key={id} label="Version history" onError={() => close()}>
      <VersionHistoryPanel key={id} docId={id} leaving={shownId === null} />
    </ErrorBoundary>
  );
}
