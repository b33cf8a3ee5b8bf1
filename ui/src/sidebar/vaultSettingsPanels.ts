// The vault settings page's tab bodies that live with the sidebar, by tab id.
import type { ComponentType } from "react";
import { AppearanceTab } from "./AppearanceTab";
import { ImportExportTab } from "./ImportExportTab";

export const VAULT_SETTINGS_PANELS: Record<"import-export" | "appearance", ComponentType> = {
  "import-export": ImportExportTab,
  appearance: AppearanceTab,
};
