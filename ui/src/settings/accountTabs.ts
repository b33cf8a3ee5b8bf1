// The account settings' tabs and the decisions over them: which show for the
// sign-in state, which one opens, and the page's title.

export type AccountTabId = "profile" | "status" | "appearance" | "notifications" | "connection" | "about";

export interface AccountTab {
  id: AccountTabId;
  label: string;
}

export const ACCOUNT_TABS: readonly AccountTab[] = [
  { id: "profile", label: "Profile" },
  { id: "status", label: "Activity status" },
  { id: "appearance", label: "Appearance" },
  { id: "notifications", label: "Notifications" },
  { id: "connection", label: "Connection" },
  { id: "about", label: "About" },
];

const SIGNED_OUT_TABS: ReadonlySet<AccountTabId> = new Set(["connection", "about"]);

// The tabs in their order that the sign-in state allows and that have a body
// to show (`available`).
export function visibleAccountTabs(signedIn: boolean, available: ReadonlySet<AccountTabId>): AccountTab[] {
  return ACCOUNT_TABS.filter((t) => (signedIn || SIGNED_OUT_TABS.has(t.id)) && available.has(t.id));
}

export function defaultAccountTab(signedIn: boolean): AccountTabId {
  return signedIn ? "profile" : "connection";
}

// The tab to show: the selected one while it is visible, else the default,
// else (when the default has no body) the first visible one.
export function shownAccountTab(
  selected: AccountTabId | null,
  visible: readonly AccountTab[],
  signedIn: boolean,
): AccountTabId | null {
  const has = (id: AccountTabId | null) => id !== null && visible.some((t) => t.id === id);
  if (has(selected)) return selected;
  const fallback = defaultAccountTab(signedIn);
  if (has(fallback)) return fallback;
  return visible[0]?.id ?? null;
}

export interface SignedInUser {
  name?: string | null;
  email?: string | null;
}

export function accountSettingsTitle(session: { user: SignedInUser } | null): string {
  if (!session) return "Connection";
  return session.user.name || session.user.email || "";
}
