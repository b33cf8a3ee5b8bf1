// The people in the note, one row each with their line and a ping button,
// then the note's last edit.
import { useState } from "react";
import { presenceTone } from "../components/presence";
import { relativeTime } from "../components/relativeTime";
import type { Peer } from "./peers";
import { PresenceAvatar } from "./PresenceAvatar";
import { RecentActivity } from "./RecentActivity";
import { useClock } from "../components/useClock";

export const ROSTER_CLOCK_MS = 15_000;

export function peerStatusText(peer: Pick<Peer, "status" | "line" | "lastActive">, now: number): string {
  const tone = presenceTone(peer.status);
  const base =
    tone === "away" || tone === "offline" ? "Away" : tone === "busy" ? "Busy" : peer.line !== null ? `Editing line ${peer.line}` : "Viewing";
  return peer.lastActive !== null ? `${base} · ${relativeTime(peer.lastActive, now)}` : base;
}

export function peerDotClass(peer: Pick<Peer, "status" | "line">): string {
  const tone = presenceTone(peer.status);
  return `peer-dot tone-${tone}${peer.line !== null && tone === "online" ? " active" : ""}`;
}

export interface PeerRowProps {
  peer: Peer;
  isSelf: boolean;
  now: number;
  onPing: (peer: Peer) => void;
}

export function PeerRow({ peer, isSelf, now, onPing }: PeerRowProps) {
  const [pinged, setPinged] = useState(false);
  return (
    <li className="peer-row">
      <PresenceAvatar peer={peer} className="small" />
      <div className="peer-text">
        <span className="peer-name">{isSelf ? `${peer.name} (you)` : peer.name}</span>
        <span className="peer-status">
          <span className={peerDotClass(peer)} aria-hidden="true" />
          <span className="peer-status-text">{peerStatusText(peer, now)}</span>
        </span>
      </div>
      {!isSelf && (
        <button
          type="button"
          className="ghost sm peer-ping"
          title="Send a ping"
          disabled={pinged}
          onClick={(e) => {
            e.stopPropagation();
            onPing(peer);
            setPinged(true);
          }}
        >
          {pinged ? "✓" : "Ping"}
        </button>
      )}
    </li>
  );
}

export interface PeerRosterProps {
  peers: readonly Peer[];
  selfId: string | null;
  onPing: (peer: Peer) => void;
  notePath?: string;
}

export function PeerRoster({ peers, selfId, onPing, notePath }: PeerRosterProps) {
  const now = useClock(ROSTER_CLOCK_MS);
  return (
    <div className="peer-roster">
      <div className="peer-roster-title">{`${peers.length} ${peers.length === 1 ? "person" : "people"} here`}</div>
      <ul className="peer-list">
        {peers.map((p) => (
          <PeerRow key={p.id} peer={p} isSelf={p.id === selfId} now={now} onPing={onPing} />
        ))}
      </ul>
      {notePath !== undefined && <RecentActivity notePath={notePath} now={now} />}
    </div>
  );
}
