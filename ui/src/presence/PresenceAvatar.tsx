// One person's round avatar in their colour, grey when not available.
import type { CSSProperties } from "react";
import { Avatar } from "../components/Avatar";
import { hexColourOr, isAvailableTone, OFFLINE_COLOR, presenceColor, presenceTone } from "../components/presence";

export interface AvatarPeer {
  id: string;
  name?: string | null;
  color?: string | null;
  status?: string | null;
}

export interface PresenceAvatarProps {
  peer: AvatarPeer;
  className?: string;
  online?: boolean;
}

export function PresenceAvatar({ peer, className, online = true }: PresenceAvatarProps) {
  const tone = presenceTone(peer.status);
  const shown = online && isAvailableTone(tone);
  // the colour reaches a style: only a hex colour gets there
  const color = shown ? hexColourOr(peer.color, presenceColor(peer.id)) : OFFLINE_COLOR;
  const classes = `presence-avatar tone-${tone}${shown ? "" : " offline"}${className ? ` ${className}` : ""}`;
  return (
    <span className={classes} style={{ "--user-color": color } as CSSProperties} title={peer.name || undefined}>
      <Avatar label={peer.name || peer.id || "?"} />
    </span>
  );
}
