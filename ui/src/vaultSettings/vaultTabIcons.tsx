// Line icons of the vault settings' navigation, and the padlock of a locked tab.
import type { ReactNode } from "react";
import { MenuIcon, TAB_ICONS } from "../settings/tabIcons";
import type { VaultTabId } from "./vaultTabs";

export const VAULT_TAB_ICONS: Record<VaultTabId, ReactNode> = {
  general: (
    <MenuIcon>
      <circle cx="12" cy="12" r="3" />
      <path d="M12 2v3M12 19v3M2 12h3M19 12h3M4.9 4.9l2.1 2.1M17 17l2.1 2.1M4.9 19.1 7 17M17 7l2.1-2.1" />
    </MenuIcon>
  ),
  vaults: (
    <MenuIcon>
      <rect x="3" y="4" width="18" height="16" rx="2" />
      <path d="M3 10h18" />
    </MenuIcon>
  ),
  members: (
    <MenuIcon>
      <circle cx="9" cy="8" r="3.5" />
      <path d="M2.5 20a6.5 6.5 0 0 1 13 0M16 4.5a3.5 3.5 0 0 1 0 7M18 14a6 6 0 0 1 3.5 6" />
    </MenuIcon>
  ),
  access: (
    <MenuIcon>
      <path d="M12 3 4 6v6c0 5 3.5 8 8 9 4.5-1 8-4 8-9V6z" />
    </MenuIcon>
  ),
  mcp: (
    <MenuIcon>
      <path d="M8 9 4 12l4 3M16 9l4 3-4 3M14 5l-4 14" />
    </MenuIcon>
  ),
  capture: (
    <MenuIcon>
      <circle cx="12" cy="12" r="9" />
      <path d="M3 12h18M12 3a14 14 0 0 1 0 18M12 3a14 14 0 0 0 0 18" />
    </MenuIcon>
  ),
  versioning: (
    <MenuIcon>
      <circle cx="12" cy="12" r="9" />
      <path d="M12 7v5l3 2" />
    </MenuIcon>
  ),
  "import-export": (
    <MenuIcon>
      <path d="M12 3v12M7 10l5 5 5-5M4 21h16" />
    </MenuIcon>
  ),
  appearance: TAB_ICONS.appearance,
  updates: (
    <MenuIcon>
      <path d="M20 12a8 8 0 1 1-2.3-5.7M20 4v5h-5" />
    </MenuIcon>
  ),
};

export const PADLOCK = (
  <span className="tab-lock" aria-hidden="true">
    <MenuIcon>
      <rect x="5" y="11" width="14" height="10" rx="2" />
      <path d="M8 11V7a4 4 0 0 1 8 0v4" />
    </MenuIcon>
  </span>
);
