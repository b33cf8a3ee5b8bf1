// The account menu and the account settings tabs.
export { AccountMenu } from "./AccountMenu";
export { ProfileTab } from "./ProfileTab";
export { ActivityStatusTab } from "./ActivityStatusTab";
export { MentionChimeRow } from "./MentionChimeRow";
export { MemberRoleSelect, type MemberRoleSelectProps } from "./MemberRoleSelect";
export { ACTIVITY_STATUSES } from "./activityStatuses";
export { ACCOUNT_MENU_ROWS, splitMenuRows } from "./menuRows";
export { presenceLight, presenceLabel } from "./identity";
export { registerVaultSettingsPage, type VaultSettingsPageProps } from "./vaultSettingsSlot";
