// The synced vault's "Freeze vault root" switch: only an owner or admin may
// change it; everyone else sees why not.
import { useState } from "react";
import { Switch } from "../components";
import { useApp } from "../store";
import { messageOf } from "../store/accountContext";

export const FREEZE_HINT =
  "Stops anything new being created at the top level of this vault — new notes and folders have to go inside an existing folder. Applies to everyone, including you; only an owner or admin can turn it off. Nothing already at the root is moved, renamed, or hidden.";

export function FreezeRootSection({ canManage }: { canManage: boolean }) {
  const rootFrozen = useApp((s) => s.rootFrozen);
  const [changing, setChanging] = useState(false);
  const [error, setError] = useState<string | null>(null);

  const change = async (value: boolean) => {
    if (changing || !canManage) return;
    setChanging(true);
    setError(null);
    try {
      await useApp.getState().setRootFrozen(value);
    } catch (e) {
      setError(messageOf(e));
    } finally {
      setChanging(false);
    }
  };

  return (
    <section className="freeze-root">
      <h3>Vault structure</h3>
      <label className="freeze-root-row">
        <span className="menu-row-label">Freeze vault root</span>
        <Switch
          checked={rootFrozen}
          onChange={(v) => void change(v)}
          disabled={changing || !canManage}
          ariaLabel="Freeze vault root"
          title={canManage ? undefined : "Only an owner or admin can change this"}
        />
      </label>
      <p className="settings-hint">{FREEZE_HINT}</p>
      {!canManage && (
        <p className="settings-hint">
          {rootFrozen
            ? "This vault's root is frozen. Ask an owner or admin to unfreeze it."
            : "Only an owner or admin can freeze this vault's root."}
        </p>
      )}
      {error && <p className="auth-error">{error}</p>}
    </section>
  );
}
