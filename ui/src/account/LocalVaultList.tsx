// The account menu's "On this device" list: local vaults to open or remove
// from the list (the files stay on disk).
import { useState } from "react";
import type { RecentVault } from "../commands";
import { useApp } from "../store";
import { messageOf } from "../store/accountContext";
import { swatchLetter, type MenuVaultRow } from "./menuRows";

export interface LocalVaultListProps {
  rows: Array<MenuVaultRow<RecentVault>>;
  onDone(): void;
  onRemoved(): void;
}

export function LocalVaultList({ rows, onDone, onRemoved }: LocalVaultListProps) {
  const openLocalVault = useApp((s) => s.openLocalVault);
  const removeLocalVault = useApp((s) => s.removeLocalVault);
  const [actionsFor, setActionsFor] = useState<string | null>(null);
  const [removing, setRemoving] = useState(false);
  const [failure, setFailure] = useState<{ path: string; text: string } | null>(null);
  if (rows.length === 0) return null;

  const choose = (row: MenuVaultRow<RecentVault>) => {
    onDone();
    if (!row.current) void openLocalVault(row.item.path).catch((e) => console.error("[vault] open failed", e));
  };
  const remove = async (path: string) => {
    if (removing) return;
    setRemoving(true);
    setFailure(null);
    try {
      await removeLocalVault(path);
      setActionsFor(null);
      onRemoved();
    } catch (e) {
      setFailure({ path, text: messageOf(e) });
    } finally {
      setRemoving(false);
    }
  };

  return (
    <div className="menu-section local-vaults">
      <div className="menu-label">On this device</div>
      {rows.map((row) => (
        <div key={row.item.path} className="vault-row-wrap">
          <div className="vault-row">
            <button
              type="button"
              role="menuitemradio"
              aria-checked={row.current}
              className="menu-item vault-row-main"
              title={row.item.path}
              onClick={() => choose(row)}
            >
              <span className="ws-swatch" aria-hidden="true">{swatchLetter(row.item.name)}</span>
              <span className="vault-row-name">{row.item.name}</span>
              <span className="ws-badge local">{row.current ? "Current" : "Local"}</span>
            </button>
            <button
              type="button"
              className="vault-row-more"
              aria-label={`Actions for ${row.item.name}`}
              title="Remove this vault from the list"
              onClick={() => setActionsFor(actionsFor === row.item.path ? null : row.item.path)}
            >
              ···
            </button>
          </div>
          {actionsFor === row.item.path && (
            <div className="vault-row-actions">
              <span className="muted">Keeps the files on disk.</span>
              <button type="button" className="link-btn danger" disabled={removing} onClick={() => remove(row.item.path)}>
                Remove from list
              </button>
            </div>
          )}
          {failure?.path === row.item.path && <div className="auth-error vault-switch-error">{failure.text}</div>}
        </div>
      ))}
    </div>
  );
}
