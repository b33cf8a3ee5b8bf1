// The bodies of the account settings' tabs, by tab id. A tab shows only
// while it has a body here; each subsystem adds its own when it exists.
import type { ComponentType } from "react";
import { ActivityStatusTab } from "../account/ActivityStatusTab";
import { MentionChimeRow } from "../account/MentionChimeRow";
import { ProfileTab } from "../account/ProfileTab";
import { ConnectionTab } from "../connection/ConnectionTab";
import { ThemeRow } from "../theme/ThemeRow";
import { AboutTab } from "./AboutTab";
import type { AccountTabId } from "./accountTabs";

export interface AccountPanelProps {
  onClose(): void;
}

export type AccountPanels = Partial<Record<AccountTabId, ComponentType<AccountPanelProps>>>;

export const ACCOUNT_PANELS: AccountPanels = {
  profile: ProfileTab,
  status: ActivityStatusTab,
  appearance: ThemeRow,
  notifications: MentionChimeRow,
  connection: ConnectionTab,
  about: AboutTab,
};
