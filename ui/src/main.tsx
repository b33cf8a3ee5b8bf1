import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import "./theme/index.css";
import { applyPlatformAttribute } from "./commands/platform";
import { App } from "./shell/App";
import { exposeAutomationHandles } from "./shell/automation";
import { configureVaultLayoutParts } from "./shell/vaultLayoutParts";
import { startTheme } from "./theme/theme";

startTheme();
applyPlatformAttribute();
exposeAutomationHandles();
// Screens of the vault layout register in shell/registerVaultParts.ts, which
// loads apart from the start of the page.
configureVaultLayoutParts(() => import("./shell/registerVaultParts"));

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <App />
  </StrictMode>,
);
