// The bodies of the vault settings' tabs, by tab id. The page lists a tab
// only while it has a body here (a locked tab shows the gate instead); the
// team screens register Members, Access, MCP, Web capture, Versioning, Vaults
// and the synced General here when they exist.
import type { ComponentType } from "react";
import { AppearanceTab } from "../sidebar/AppearanceTab";
import { ImportExportTab } from "../sidebar/ImportExportTab";
import { GeneralTab } from "./GeneralTab";
import { UpdatesTab } from "./UpdatesTab";
import type { VaultPanelProps, VaultTabId } from "./vaultTabs";

export type { VaultPanelProps };

// "synced-general" is General's body for a synced vault.
export type VaultPanelId = VaultTabId | "synced-general";
export type VaultPanels = Partial<Record<VaultPanelId, ComponentType<VaultPanelProps>>>;

const panels: VaultPanels = {
  general: GeneralTab,
  "import-export": ImportExportTab,
  appearance: AppearanceTab,
  updates: UpdatesTab,
};

export function registerVaultPanel(id: VaultPanelId, body: ComponentType<VaultPanelProps> | null): void {
  if (body) panels[id] = body;
  else delete panels[id];
}

export const vaultPanels = (): VaultPanels => panels;
