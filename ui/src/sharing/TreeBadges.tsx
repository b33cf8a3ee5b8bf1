// The sync badge and the viewers' avatars on a tree row.
import { OFFLINE_COLOR, isAvailableTone, statusTone } from "../components";
import { avatarDataUrl } from "../components/avatarSvg";
import type { PresenceEntry } from "../store/types";
import type { Badge } from "./syncIndex";
import { visibleViewers } from "./viewers";

export function TreeSyncBadge({ badge }: { badge: Badge | null }) {
  if (!badge) return null;
  return (
    <span className={`tree-sync ${badge.state}`} title={badge.title} aria-label={badge.title}>
      {badge.progress ? (
        <span className="tree-sync-pct">
          {badge.progress.done}/{badge.progress.total}
        </span>
      ) : (
        <span className="sync-dot" />
      )}
    </span>
  );
}

export function TreePresence({ viewers }: { viewers: PresenceEntry[] }) {
  if (viewers.length === 0) return null;
  const { shown, overflow } = visibleViewers(viewers);
  const names = viewers.map((v) => v.name || v.userId).join(", ");
  return (
    <span className="tree-presence" title={names} aria-label={`Viewing: ${names}`}>
      {shown.map((v) => {
        const tone = statusTone(v.status);
        const reachable = isAvailableTone(tone);
        return (
          <span
            key={v.userId}
            className={`tree-presence-avatar tone-${tone}${reachable ? "" : " offline"}`}
            style={{ background: reachable ? v.color : OFFLINE_COLOR }}
          >
            <img src={avatarDataUrl(v.name || v.userId)} alt="" />
          </span>
        );
      })}
      {overflow > 0 && <span className="tree-presence-overflow">+{overflow}</span>}
    </span>
  );
}
