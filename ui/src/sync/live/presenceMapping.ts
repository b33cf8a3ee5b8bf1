// Presence as it travels on the vault socket: what this member sends, and
// how the others' reports become the list the screens show.
import { hexColourOr, presenceColor } from "../../components/presence";
import type { PresenceEntry } from "../../store/types";
import type { ActivityStatus } from "../../store/types";
import type { LocalPresence, RemotePresence } from "../socket/vaultSyncFrames";

// The tree paints a member's colour as a CSS background, where anything but
// a plain colour (say `url(…)`) could make the page fetch from another host.
export function peerColour(userId: string, color: unknown): string {
  return hexColourOr(color, presenceColor(userId));
}

export function localPresence(userId: string, name: string, status: ActivityStatus, viewingDocId: string | null): LocalPresence {
  return {
    docId: status === "invisible" ? null : viewingDocId,
    name,
    color: presenceColor(userId),
    status,
  };
}

// Applies one received presence; false when nothing changed.
export function applyPeerPresence(peers: Map<string, PresenceEntry>, ownId: string | null, p: RemotePresence): boolean {
  if (!p.userId || p.userId === ownId) return false;
  if (p.docId === null) return peers.delete(p.userId);
  peers.set(p.userId, { userId: p.userId, docId: p.docId, name: p.name, color: peerColour(p.userId, p.color), status: p.status });
  return true;
}
