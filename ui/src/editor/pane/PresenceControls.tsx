// The people in the note: a row of avatars that opens a roster on hover or
// focus, from which a teammate can be pinged.
import { useEffect, useRef, useState } from "react";
import { useApp } from "../../store";
import type { Peer } from "./peers";

export const POPOVER_CLOSE_MS = 140;

interface Props {
  peers: Peer[];
  online: boolean;
  onPing(peer: Peer): void;
  path: string;
}

const initials = (name: string) =>
  name
    .split(/\s+/)
    .filter(Boolean)
    .slice(0, 2)
    .map((w) => w[0]!.toUpperCase())
    .join("") || "?";

export function PresenceBar({ peers, online }: { peers: Peer[]; online: boolean }) {
  return (
    <div className={online ? "presence-bar is-on" : "presence-bar"} aria-label={`${peers.length} in this note`}>
      {peers.slice(0, 5).map((p) => (
        <span key={p.id} className="presence-avatar" style={{ background: p.color }} title={p.name}>
          {initials(p.name)}
        </span>
      ))}
      {peers.length > 5 && <span className="presence-more">+{peers.length - 5}</span>}
    </div>
  );
}

export function PresenceRoster({ peers, me, onPing }: { peers: Peer[]; me: string | null; onPing(peer: Peer): void; path: string }) {
  return (
    <ul className="presence-roster" role="list">
      {peers.map((p) => (
        <li key={p.id}>
          <span className="presence-dot" style={{ background: p.color }} />
          <span className="presence-name">{p.id === me ? `${p.name} (you)` : p.name}</span>
          {p.line !== null && <span className="presence-line">line {p.line}</span>}
          {p.id !== me && (
            <button type="button" className="ghost sm" onClick={() => onPing(p)}>
              Ping
            </button>
          )}
        </li>
      ))}
    </ul>
  );
}

export function PresenceControls({ peers, online, onPing, path }: Props) {
  const me = useApp((s) => s.session?.user.id ?? null);
  const [open, setOpen] = useState(false);
  const box = useRef<HTMLDivElement>(null);
  const closeTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const cancelClose = () => {
    if (closeTimer.current) clearTimeout(closeTimer.current);
    closeTimer.current = null;
  };
  const openNow = () => {
    cancelClose();
    setOpen(true);
  };
  const closeSoon = () => {
    cancelClose();
    closeTimer.current = setTimeout(() => setOpen(false), POPOVER_CLOSE_MS);
  };
  useEffect(() => {
    if (!open) return;
    const onDown = (e: PointerEvent) => {
      if (box.current && !box.current.contains(e.target as Node)) {
        cancelClose();
        setOpen(false);
      }
    };
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape") {
        cancelClose();
        setOpen(false);
      }
    };
    document.addEventListener("pointerdown", onDown, true);
    document.addEventListener("keydown", onKey);
    return () => {
      document.removeEventListener("pointerdown", onDown, true);
      document.removeEventListener("keydown", onKey);
    };
  }, [open]);
  useEffect(() => cancelClose, []);
  return (
    <div
      className="presence-controls"
      ref={box}
      onPointerEnter={openNow}
      onPointerLeave={closeSoon}
      onFocus={openNow}
      onBlur={(e) => {
        if (!box.current?.contains(e.relatedTarget as Node | null)) closeSoon();
      }}
      tabIndex={0}
    >
      <PresenceBar peers={peers} online={online} />
      {open && <PresenceRoster peers={peers} me={me} onPing={onPing} path={path} />}
    </div>
  );
}
