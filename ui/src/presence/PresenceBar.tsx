// The row of avatars of the people in the note: four at most, else three
// and a count of the others.
import type { Peer } from "./peers";
import { PresenceAvatar } from "./PresenceAvatar";

export const BAR_AVATARS = 4;

export interface PresenceBarProps {
  peers: readonly Peer[];
  open: boolean;
  onOpen: () => void;
  online?: boolean;
}

// The avatars the bar draws and how many it leaves to the overflow badge.
export function barLayout<T>(peers: readonly T[]): { shown: readonly T[]; more: number } {
  if (peers.length <= BAR_AVATARS) return { shown: peers, more: 0 };
  const shown = peers.slice(0, BAR_AVATARS - 1);
  return { shown, more: peers.length - shown.length };
}

export function PresenceBar({ peers, open, onOpen, online = true }: PresenceBarProps) {
  if (peers.length === 0) return null;
  const { shown, more } = barLayout(peers);
  return (
    <button
      type="button"
      className={open ? "presence-bar open" : "presence-bar"}
      aria-label={`${peers.length} here: ${peers.map((p) => p.name).join(", ")}`}
      onClick={onOpen}
    >
      {shown.map((p) => (
        <PresenceAvatar key={p.id} peer={p} online={online} />
      ))}
      {more > 0 && <span className="presence-avatar presence-overflow">+{more}</span>}
    </button>
  );
}
