import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { getLastVault } from "./commands";
import "./theme/index.css";
import { applyPlatformAttribute } from "./commands/platform";
import { App } from "./shell/App";
import { exposeAutomationHandles } from "./shell/automation";
import { askLastVaultEarly } from "./shell/startup";
import { configureVaultLayoutParts } from "./shell/vaultLayoutParts";
import { connectStoreServices } from "./store";
import { connectVaultSync } from "./sync/wiring/connectVaultSync";
import { vaultScopes } from "./sync/core/vaultScope";
import { startTheme } from "./theme/theme";

startTheme();
// the store ensures a vault scope whenever it sets the open vault
connectStoreServices({ scopes: vaultScopes });
// the sync manager, before the store restores the sign-in and wires its listeners
connectVaultSync();
applyPlatformAttribute();
exposeAutomationHandles();
// Screens of the vault layout register in shell/registerVaultParts.ts, which
// loads apart from the start of the page.
configureVaultLayoutParts(() => import("./shell/registerVaultParts"));
// the start-up sequence begins with this answer once the shell mounts
askLastVaultEarly(getLastVault);

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <App />
  </StrictMode>,
);
