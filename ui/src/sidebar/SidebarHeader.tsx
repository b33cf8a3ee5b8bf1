// The top of the sidebar: the vault's (or organisation's) name, a button
// that opens the vault folder, and the vault's path. The whole header moves
// the window.
import { AnimatePresence, motion, useReducedMotion } from "motion/react";
import { openPathOrReveal } from "../commands";
import { Spinner } from "../components";
import { useApp } from "../store";
import { headerName, withoutHome } from "./vaultLine";
import "./sidebar.css";

export function SidebarHeader() {
  const vault = useApp((s) => s.vault);
  const switching = useApp((s) => s.switchingVault);
  const syncEnabled = useApp((s) => s.syncEnabled);
  const organizations = useApp((s) => s.organizations);
  const activeOrgId = useApp((s) => s.session?.activeOrganizationId ?? null);
  const reduced = useReducedMotion();
  if (!vault) return null;
  const name = headerName({ switchingTo: switching?.name ?? null, syncEnabled, activeOrgId, organizations, vaultName: vault.name });
  const open = () => openPathOrReveal(vault.path).catch((e) => console.error("open vault folder failed", e));
  return (
    <div className={switching ? "sidebar-header is-switching" : "sidebar-header"} data-drag-region="deep">
      <div className="vault-name-row">
        <span className="vault-name" title={name}>
          <AnimatePresence initial={false} mode="popLayout">
            <motion.span
              key={name}
              className="vault-name-text"
              initial={{ opacity: 0, y: -4 }}
              animate={{ opacity: 1, y: 0 }}
              exit={{ opacity: 0, y: 4 }}
              transition={reduced ? { duration: 0 } : { duration: 0.16, ease: [0.2, 0, 0, 1] }}
            >
              {name}
            </motion.span>
          </AnimatePresence>
        </span>
        {switching && <Spinner size="xs" className="vault-switch-spinner" />}
        <button
          type="button"
          className="vault-reveal"
          aria-label="Open vault folder"
          title={`Open ${vault.path} in your file manager`}
          onClick={() => void open()}
        >
          ↗
        </button>
      </div>
      <div className="vault-line" title={vault.path}>
        {switching ? "Switching…" : withoutHome(vault.path)}
      </div>
    </div>
  );
}
