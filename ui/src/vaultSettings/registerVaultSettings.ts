// Gives the account menu its vault settings page, and the page the team
// tabs this folder holds.
import { registerVaultSettingsPage } from "../account/vaultSettingsSlot";
import { MembersTab } from "./MembersTab";
import { SyncedGeneralTab } from "./SyncedGeneralTab";
import { registerVaultPanel } from "./vaultPanels";
import { VaultSettingsPage } from "./VaultSettingsPage";
import { VaultsTab } from "./VaultsTab";

registerVaultPanel("synced-general", SyncedGeneralTab);
registerVaultPanel("vaults", VaultsTab);
registerVaultPanel("members", MembersTab);
registerVaultSettingsPage(VaultSettingsPage);
