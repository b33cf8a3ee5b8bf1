// The note header's share menu: copy the private note link, create and copy
// a public link (showing its address when the clipboard refuses it), and
// disable the public link.
import { useEffect, useRef, useState } from "react";
import { authSession } from "../auth/AuthSession";
import { Checkmark, copyText, showToast, Spinner } from "../components";
import { isApiError } from "../server";
import { buildNoteLink, useApp } from "../store";
import "./shareMenu.css";

export const COPIED_MS = 1600;

export const SHARE_TEXTS = {
  privateCopied: "Link copied — anyone on your team with access can open it",
  copyFailed: "Couldn't copy the link",
  publicCopied: "Public link copied — anyone with this link can view this note",
  createFailed: "Couldn't create the public link",
  disabled: "Public link disabled — the old link no longer works",
  disableFailed: "Couldn't disable the public link",
} as const;

export interface PublicLinkApi {
  getPublicLink(docId: string): Promise<{ url: string } | null>;
  createPublicLink(docId: string): Promise<{ url: string }>;
  revokePublicLink(docId: string): Promise<void>;
}

// Only the server's own messages are shown as they are; anything else reads
// as the fixed text.
const failureText = (e: unknown, fallback: string) => (isApiError(e) ? e.message : fallback);

// A mark that shows for a while after a copy, dropped when the menu resets.
function useCopiedMark(): [boolean, () => void, () => void] {
  const [on, setOn] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const clear = () => {
    if (timer.current !== null) clearTimeout(timer.current);
    timer.current = null;
  };
  useEffect(() => clear, []);
  const mark = () => {
    clear();
    setOn(true);
    timer.current = setTimeout(() => {
      timer.current = null;
      setOn(false);
    }, COPIED_MS);
  };
  const reset = () => {
    clear();
    setOn(false);
  };
  return [on, mark, reset];
}

export interface ShareMenuProps {
  docId: string;
  api?: PublicLinkApi;
  copy?: (text: string) => Promise<boolean>;
}

export function ShareMenu({ docId, api = authSession.api, copy = copyText }: ShareMenuProps) {
  const orgId = useApp((s) => s.session?.activeOrganizationId ?? null);
  const serverUrl = useApp((s) => s.serverUrl);
  const [open, setOpen] = useState(false);
  const [publicUrl, setPublicUrl] = useState<string | null>(null);
  const [fallbackUrl, setFallbackUrl] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [copied, markCopied, resetCopied] = useCopiedMark();
  const [fallbackCopied, markFallbackCopied, resetFallbackCopied] = useCopiedMark();
  const root = useRef<HTMLDivElement>(null);
  // Every opening and every note is its own round: an answer of an older one is dropped.
  const round = useRef(0);

  // a new note starts from a closed, unmarked menu
  const [shownDoc, setShownDoc] = useState(docId);
  if (shownDoc !== docId) {
    setShownDoc(docId);
    setOpen(false);
    setPublicUrl(null);
    setFallbackUrl(null);
    setBusy(false);
  }
  useEffect(() => {
    round.current++;
    resetCopied();
    resetFallbackCopied();
  }, [docId]); // eslint-disable-line react-hooks/exhaustive-deps

  const close = () => {
    round.current++;
    setOpen(false);
    setBusy(false);
  };

  const openMenu = () => {
    const mine = ++round.current;
    setOpen(true);
    setPublicUrl(null);
    setFallbackUrl(null);
    api.getPublicLink(docId).then(
      (link) => mine === round.current && setPublicUrl(link?.url ?? null),
      () => mine === round.current && setPublicUrl(null),
    );
  };

  useEffect(() => {
    if (!open) return;
    const onPointer = (e: PointerEvent) => {
      if (root.current && e.target instanceof Node && !root.current.contains(e.target)) close();
    };
    const onKey = (e: KeyboardEvent) => e.key === "Escape" && close();
    document.addEventListener("pointerdown", onPointer);
    document.addEventListener("keydown", onKey);
    return () => {
      document.removeEventListener("pointerdown", onPointer);
      document.removeEventListener("keydown", onKey);
    };
  }, [open]); // eslint-disable-line react-hooks/exhaustive-deps

  if (!orgId) return null;

  const copyPrivate = async () => {
    const mine = round.current;
    const ok = await copy(buildNoteLink({ orgId, docId }, serverUrl));
    if (!ok) {
      showToast(SHARE_TEXTS.copyFailed, "error");
      return;
    }
    showToast(SHARE_TEXTS.privateCopied, "success");
    if (mine !== round.current) return;
    close();
    markCopied();
  };

  // The first try of a new public link falls back to showing its address;
  // a copy from that address item reports a failure and marks a success.
  const copyPublicUrl = async (url: string, fromFallback: boolean) => {
    const mine = round.current;
    const ok = await copy(url);
    if (!ok) {
      if (fromFallback) showToast(SHARE_TEXTS.copyFailed, "error");
      else if (mine === round.current) setFallbackUrl(url);
      return;
    }
    showToast(SHARE_TEXTS.publicCopied, "success");
    if (mine !== round.current) return;
    if (fromFallback) {
      markFallbackCopied();
      return;
    }
    close();
    markCopied();
  };

  const copyPublic = async () => {
    if (busy) return;
    const mine = round.current;
    setBusy(true);
    let url: string;
    try {
      url = (await api.createPublicLink(docId)).url;
    } catch (e) {
      showToast(failureText(e, SHARE_TEXTS.createFailed), "error");
      if (mine === round.current) setBusy(false);
      return;
    }
    if (mine !== round.current) return;
    setPublicUrl(url);
    setBusy(false);
    await copyPublicUrl(url, false);
  };

  const disablePublic = async () => {
    if (busy) return;
    const mine = round.current;
    setBusy(true);
    try {
      await api.revokePublicLink(docId);
      showToast(SHARE_TEXTS.disabled, "success");
      if (mine !== round.current) return;
      setPublicUrl(null);
      setFallbackUrl(null);
    } catch (e) {
      showToast(failureText(e, SHARE_TEXTS.disableFailed), "error");
    } finally {
      if (mine === round.current) setBusy(false);
    }
  };

  const buttonClass = ["icon-btn", "share-btn", open ? "active" : "", copied ? "copied" : ""].filter(Boolean).join(" ");
  return (
    <div className="share-menu" ref={root}>
      <button
        type="button"
        className={buttonClass}
        title="Copy a link to this note"
        aria-label="Copy a link to this note"
        aria-haspopup="menu"
        aria-expanded={open}
        onClick={() => (open ? close() : openMenu())}
      >
        {copied ? (
          <Checkmark size="xs" />
        ) : (
          <svg viewBox="0 0 24 24" width="16" height="16" fill="none" stroke="currentColor" strokeWidth="1.7" aria-hidden="true">
            <path d="M10 14a4 4 0 0 0 5.7 0l3-3a4 4 0 0 0-5.7-5.7l-1 1" />
            <path d="M14 10a4 4 0 0 0-5.7 0l-3 3a4 4 0 0 0 5.7 5.7l1-1" />
          </svg>
        )}
      </button>
      {open && (
        <div className="account-popover share-popover" role="menu" aria-label="Share">
          <button type="button" role="menuitem" className="menu-item" onClick={() => void copyPrivate()}>
            <span>Copy private link</span>
            <span className="menu-hint">Team members with access</span>
          </button>
          <button
            type="button"
            role="menuitem"
            className="menu-item"
            disabled={busy}
            aria-busy={busy || undefined}
            onClick={() => void copyPublic()}
          >
            <span>Copy public link</span>
            {busy ? <Spinner size="xs" /> : <span className="menu-hint">Anyone with the link can view</span>}
          </button>
          {fallbackUrl !== null && (
            <button
              type="button"
              role="menuitem"
              className="menu-item share-fallback-url"
              title="Copy the public link"
              onClick={() => void copyPublicUrl(fallbackUrl, true)}
            >
              <span className="share-url">{fallbackUrl}</span>
              {fallbackCopied ? <Checkmark size="xs" /> : <span className="menu-hint">Copy</span>}
            </button>
          )}
          {publicUrl !== null && (
            <>
              <div className="menu-separator" role="separator" />
              <button
                type="button"
                role="menuitem"
                className="menu-item danger"
                disabled={busy}
                onClick={() => void disablePublic()}
              >
                <span>Disable public link</span>
                <span className="menu-hint">The link stops working</span>
              </button>
            </>
          )}
        </div>
      )}
    </div>
  );
}
