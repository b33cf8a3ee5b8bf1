// The people of the open note: the bar, the roster it opens and the toast
// of a ping addressed to the signed-in user, all from the note's awareness.
import { useEffect, useRef, useState } from "react";
import type { Awareness } from "y-protocols/awareness";
import { useApp } from "../store";
import { playPingChime } from "./chimes";
import { collectPeers, samePeers, type AwarenessState, type Peer } from "./peers";
import { newPings, pingField, PING_TOAST_MS, pingToastText } from "./pings";
import { PeerRoster } from "./PeerRoster";
import { PresenceBar } from "./PresenceBar";
import { useRosterOpening } from "./rosterOpening";

const ONLINE_STATUSES = new Set(["synced", "read-only", "connecting"]);

export const barShowsOnline = (syncEnabled: boolean, status: string): boolean => syncEnabled && ONLINE_STATUSES.has(status);

export interface NotePresenceProps {
  awareness: Awareness;
  notePath: string;
  // the chime of a received ping; replaced in tests
  chime?: () => void;
}

export function NotePresence({ awareness, notePath, chime = playPingChime }: NotePresenceProps) {
  const online = useApp((s) => barShowsOnline(s.syncEnabled, s.syncStatus));
  const selfId = useApp((s) => s.session?.user.id ?? null);
  const [peers, setPeers] = useState<Peer[]>(() => collectPeers(awareness));
  const [toast, setToast] = useState<string | null>(null);
  const box = useRef<HTMLDivElement>(null);
  const { open, openNow, closeSoon } = useRosterOpening(box);
  const chimeRef = useRef(chime);
  chimeRef.current = chime;

  useEffect(() => {
    // keys of the pings already shown, for as long as this note is open
    const seen = new Set<string>();
    const timers = new Set<ReturnType<typeof setTimeout>>();
    const onChange = () => {
      const next = collectPeers(awareness);
      setPeers((prev) => (samePeers(prev, next) ? prev : next));
      const s = useApp.getState();
      const states = awareness.getStates() as Map<number, AwarenessState>;
      for (const ping of newPings(states, awareness.clientID, s.session?.user.id ?? null, seen, Date.now())) {
        if (s.mentionSound) chimeRef.current();
        setToast(pingToastText(ping.name));
        const timer = setTimeout(() => {
          timers.delete(timer);
          setToast(null);
        }, PING_TOAST_MS);
        timers.add(timer);
      }
    };
    awareness.on("change", onChange);
    onChange();
    return () => {
      awareness.off("change", onChange);
      for (const t of timers) clearTimeout(t);
      setPeers([]);
      setToast(null);
    };
  }, [awareness]);

  if (peers.length === 0) return null;
  const ping = (peer: Peer) => {
    const me = useApp.getState().session?.user;
    awareness.setLocalStateField("ping", pingField(peer.id, me, Date.now()));
  };
  return (
    <div className="editor-toolbar">
      <div
        className="presence-controls"
        ref={box}
        onPointerEnter={openNow}
        onPointerLeave={closeSoon}
        onFocus={openNow}
        onBlur={(e) => {
          if (!box.current?.contains(e.relatedTarget as Node | null)) closeSoon();
        }}
      >
        <PresenceBar peers={peers} open={open} onOpen={openNow} online={online} />
        {open && <PeerRoster peers={peers} selfId={selfId} onPing={ping} notePath={notePath} />}
      </div>
      {toast !== null && (
        <div className="ping-toast" role="status">
          {toast}
        </div>
      )}
    </div>
  );
}
