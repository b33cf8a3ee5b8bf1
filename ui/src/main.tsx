import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import "./theme/index.css";
import "./editor/pane/registerEditorPane";
import "./sidebar/registerSidebar";
import { applyPlatformAttribute } from "./commands/platform";
import { App } from "./shell/App";
import { exposeAutomationHandles } from "./shell/automation";
import { startTheme } from "./theme/theme";

startTheme();
applyPlatformAttribute();
exposeAutomationHandles();

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <App />
  </StrictMode>,
);
