// What the banner over a note the user cannot edit says: one state, the same
// one the sync badge shows.
export interface LockBannerText {
  cls: "locked" | "viewonly" | "noaccess";
  title: string;
  text: string;
}

export function lockBannerText(o: { locked: boolean; by: string | null; noAccess: boolean }): LockBannerText {
  if (o.noAccess) return { cls: "noaccess", title: "No access", text: "You no longer have access to this note. What is shown is this computer’s copy." };
  if (o.locked) return { cls: "locked", title: o.by ? `This note is locked by ${o.by}` : "This note is locked", text: "You can read it, but your changes won’t be saved or synced." };
  return { cls: "viewonly", title: "View-only access", text: "You can read this note, but you can’t edit it." };
}
