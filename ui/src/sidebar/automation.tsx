// Under WebDriver only: mounts one of the sidebar's vault settings tabs on
// its own, so end-to-end tests can use it before the vault settings page
// exists. Nothing here reaches more than a page script could.
import { createRoot } from "react-dom/client";
import { VAULT_SETTINGS_PANELS } from "./vaultSettingsPanels";

declare global {
  // eslint-disable-next-line no-var
  var __CORVELLE_SIDEBAR_AUTOMATION__: { mountVaultTab(id: string): () => void } | undefined;
}

export function exposeSidebarAutomation(): void {
  if (typeof navigator === "undefined" || navigator.webdriver !== true) return;
  globalThis.__CORVELLE_SIDEBAR_AUTOMATION__ = {
    mountVaultTab(id) {
      const Tab = VAULT_SETTINGS_PANELS[id as keyof typeof VAULT_SETTINGS_PANELS];
      if (!Tab) throw new Error(`no vault settings tab ${id}`);
      const host = document.createElement("div");
      host.className = "automation-vault-tab";
      host.style.cssText = "position:fixed;right:0;top:0;width:520px;height:100%;overflow:auto;z-index:500;background:var(--bg-surface)";
      document.body.appendChild(host);
      const root = createRoot(host);
      root.render(<Tab />);
      return () => {
        root.unmount();
        host.remove();
      };
    },
  };
}
