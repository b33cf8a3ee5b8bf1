// Puts the version history panel in its place in the vault layout, its
// toggle in the note header, and the Versioning tab in the vault settings.
import { registerShellSlot } from "../shell/slots";
import { registerVaultPanel } from "../vaultSettings/vaultPanels";
import { HistoryButton } from "./HistoryButton";
import { VersioningTab } from "./VersioningTab";
import { VersionPanelSlot } from "./VersionPanelSlot";

registerShellSlot("VersionPanel", VersionPanelSlot);
registerShellSlot("HistoryButton", HistoryButton);
registerVaultPanel("versioning", VersioningTab);
