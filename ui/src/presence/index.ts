// Who is here and how the sync stands: the people of the open note, their
// carets and pings, the chimes and the sync badge.
export { collectPeers, samePeers, type Peer } from "./peers";
export { PresenceAvatar, type PresenceAvatarProps } from "./PresenceAvatar";
export { PresenceBar, barLayout } from "./PresenceBar";
export { PeerRoster, PeerRow, peerStatusText, peerDotClass } from "./PeerRoster";
export { RecentActivity } from "./RecentActivity";
export { NotePresence, barShowsOnline } from "./NotePresence";
export { remoteCaretExtension } from "./remoteCarets";
export { ownPresence } from "./editorPresence";
export { playPingChime, playJoinChime } from "./chimes";
export { SyncBadge, type SyncBadgeProps } from "./SyncBadge";
export { syncBadgeLabel, syncBadgeTone, syncPercent } from "./syncBadgeRules";
