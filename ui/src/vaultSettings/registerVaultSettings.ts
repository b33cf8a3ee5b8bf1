// Gives the account menu its vault settings page.
import { registerVaultSettingsPage } from "../account/vaultSettingsSlot";
import { VaultSettingsPage } from "./VaultSettingsPage";

registerVaultSettingsPage(VaultSettingsPage);
