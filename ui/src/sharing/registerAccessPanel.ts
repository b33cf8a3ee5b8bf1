// Gives the vault settings page its Access tab.
import { createElement } from "react";
import { registerVaultPanel, type VaultPanelProps } from "../vaultSettings/vaultPanels";
import { AccessPanel } from "./AccessPanel";

function AccessTab({ canManage }: VaultPanelProps) {
  return createElement(AccessPanel, { canManage });
}

registerVaultPanel("access", AccessTab);
