// Puts the version history panel in its place in the vault layout and the
// Versioning tab in the vault settings.
import { registerShellSlot } from "../shell/slots";
import { registerVaultPanel } from "../vaultSettings/vaultPanels";
import { VersioningTab } from "./VersioningTab";
import { VersionPanelSlot } from "./VersionPanelSlot";

registerShellSlot("VersionPanel", VersionPanelSlot);
registerVaultPanel("versioning", VersioningTab);
