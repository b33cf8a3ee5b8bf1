// The Vaults tab: the account's vaults (switch, remove from this device,
// delete for everyone), a new vault or one joined with a code, the local
// folders no vault holds, and where new vault folders go. One action of the
// tab runs at a time.
import { useEffect, useState } from "react";
import { getVaultsRoot, pickVaultsRoot, type RecentVault } from "../commands";
import { AsyncButton, useAsyncAction } from "../components";
import { localMenuRows, swatchLetter, type MenuVaultRow } from "../account/menuRows";
import { useLocalVaults } from "../account/useLocalVaults";
import { useApp } from "../store";
import { messageOf } from "../store/accountContext";
import { readOrgVaults } from "../store/orgMaps";
import { inlineKeys } from "./inlineKeys";
import { roleOf } from "./memberRules";
import { orgRows, type OrgRow } from "./vaultRows";
import type { VaultPanelProps } from "./vaultPanels";

type Run = (action: () => Promise<void>) => Promise<void>;
type Show = (text: string | null) => void;

// Runs `action` as the tab's one action, its failure shown through `show`
// (cleared as it starts).
const runShown = (run: Run, show: Show, action: () => Promise<void>) =>
  run(async () => {
    show(null);
    try {
      await action();
    } catch (e) {
      show(messageOf(e));
    }
  });

const Swatch = ({ name }: { name: string }) => (
  <span className="ws-swatch" aria-hidden="true">
    {swatchLetter(name)}
  </span>
);

interface OrgRowProps {
  row: OrgRow;
  busy: boolean;
  confirming: boolean;
  onSwitch(): Promise<void>;
  onRemove(): void;
  onAskDelete(): void;
  onCancelDelete(): void;
  onDelete(): void;
}

function OrgVaultRow({ row, busy, confirming, onSwitch, onRemove, onAskDelete, onCancelDelete, onDelete }: OrgRowProps) {
  const { org } = row;
  return (
    <li className="vault-item">
      <Swatch name={org.name} />
      <span className="vault-item-name">{org.name}</span>
      <span className="vault-item-meta">
        {row.folderName !== null ? ` · ${row.folderName}` : "· folder created on first open"}
      </span>
      <span className="vault-item-actions">
        {confirming ? (
          <>
            <span className="vault-item-confirm">Delete everything?</span>
            <button type="button" className="sm" disabled={busy} onClick={onCancelDelete}>
              Cancel
            </button>
            <button type="button" className="sm danger" disabled={busy} onClick={onDelete}>
              Delete
            </button>
          </>
        ) : (
          <>
            {row.current ? (
              <span className="vault-item-current">Current</span>
            ) : (
              <AsyncButton className="sm" disabled={busy} onClick={onSwitch}>
                Switch
              </AsyncButton>
            )}
            <button
              type="button"
              className="sm"
              disabled={busy}
              title="Stop syncing this vault here; server data is kept"
              onClick={onRemove}
            >
              Remove from device
            </button>
            {row.deletable && (
              <button
                type="button"
                className="sm danger"
                disabled={busy}
                title="Permanently delete this vault and all its notes for everyone"
                onClick={onAskDelete}
              >
                Delete
              </button>
            )}
          </>
        )}
      </span>
    </li>
  );
}

interface FieldProps {
  busy: boolean;
  run: Run;
  onSucceeded(): void;
}

function NewVaultField({ busy, run, onSucceeded, onError }: FieldProps & { onError: Show }) {
  const [open, setOpen] = useState(false);
  const [name, setName] = useState("");
  const close = () => {
    setOpen(false);
    setName("");
  };
  const create = () => {
    const wanted = name.trim();
    if (busy || !wanted) return;
    void runShown(run, onError, async () => {
      await useApp.getState().createOrganization(wanted);
      close();
      onSucceeded();
    });
  };
  if (!open) {
    return (
      <button type="button" className="sm" disabled={busy} onClick={() => setOpen(true)}>
        + New vault
      </button>
    );
  }
  return (
    <div className="vault-inline">
      <input
        autoFocus
        aria-label="Vault name"
        placeholder="Vault name"
        value={name}
        onChange={(e) => setName(e.currentTarget.value)}
        onKeyDown={inlineKeys(create, close)}
      />
      <button type="button" className="primary sm" disabled={busy || !name.trim()} onClick={create}>
        Create
      </button>
    </div>
  );
}

function JoinField({ busy, run, onSucceeded }: FieldProps) {
  const [open, setOpen] = useState(false);
  const [code, setCode] = useState("");
  const [error, setError] = useState<string | null>(null);
  const close = () => {
    setOpen(false);
    setCode("");
  };
  const join = () => {
    if (busy || !code.trim()) return;
    void runShown(run, setError, async () => {
      await useApp.getState().joinVault(code);
      close();
      onSucceeded();
    });
  };
  return (
    <>
      {open ? (
        <div className="vault-inline">
          <input
            autoFocus
            aria-label="Join code"
            placeholder="Join code, e.g. K7MPX2RA"
            spellCheck={false}
            autoCapitalize="characters"
            value={code}
            onChange={(e) => setCode(e.currentTarget.value.toUpperCase())}
            onKeyDown={inlineKeys(join, close)}
          />
          <button type="button" className="primary sm" disabled={busy || !code.trim()} onClick={join}>
            Join
          </button>
        </div>
      ) : (
        <button type="button" className="sm" disabled={busy} onClick={() => setOpen(true)}>
          # Join with code
        </button>
      )}
      {error && <p className="auth-error join-error">{error}</p>}
    </>
  );
}

interface LocalRowsProps {
  rows: Array<MenuVaultRow<RecentVault>>;
  busy: boolean;
  onSwitch(path: string): Promise<void>;
  onRemove(path: string): void;
}

function LocalVaultRows({ rows, busy, onSwitch, onRemove }: LocalRowsProps) {
  if (rows.length === 0) return null;
  return (
    <section className="vaults-section local">
      <h3 className="menu-label">On this device ({rows.length})</h3>
      <p className="settings-hint">
        Local folders open on this computer. They aren't on your account — turn on sync from a vault's settings to reach
        it elsewhere.
      </p>
      <ul className="vault-list">
        {rows.map(({ item, current }) => (
          <li key={item.path} className="vault-item" title={item.path}>
            <Swatch name={item.name} />
            <span className="vault-item-name">{item.name}</span>
            <span className="vault-item-meta"> · Local</span>
            <span className="vault-item-actions">
              {current ? (
                <span className="vault-item-current">Current</span>
              ) : (
                <AsyncButton className="sm" disabled={busy} onClick={() => onSwitch(item.path)}>
                  Switch
                </AsyncButton>
              )}
              <button
                type="button"
                className="sm"
                disabled={busy}
                title="Remove this folder from the list. Files stay on disk."
                onClick={() => onRemove(item.path)}
              >
                Remove
              </button>
            </span>
          </li>
        ))}
      </ul>
    </section>
  );
}

function VaultsRoot({ busy, run, onError }: { busy: boolean; run: Run; onError: Show }) {
  const [root, setRoot] = useState<string | null>(null);
  useEffect(() => {
    let live = true;
    getVaultsRoot().then(
      (r) => live && setRoot(r),
      () => {},
    );
    return () => {
      live = false;
    };
  }, []);
  const change = () =>
    void runShown(run, onError, async () => {
      const chosen = await pickVaultsRoot();
      if (chosen) setRoot(chosen);
    });
  return (
    <section className="vaults-section vaults-root">
      <h3 className="menu-label">Vault folder location</h3>
      <p className="settings-hint">
        New vaults get their own folder here. The active vault is also linked at <code>current</code> so tools like Claude
        Desktop can point at one fixed path.
      </p>
      <div className="menu-row">
        <span className="mono vaults-root-path">{root ?? "…"}</span>
        <button type="button" className="sm" disabled={busy} onClick={change}>
          Change…
        </button>
      </div>
    </section>
  );
}

export function VaultsTab(_: VaultPanelProps) {
  const signedIn = useApp((s) => s.authStatus === "signed-in" && s.session !== null);
  const organizations = useApp((s) => s.organizations);
  const activeOrgId = useApp((s) => s.session?.activeOrganizationId ?? null);
  const myUserId = useApp((s) => s.session?.user.id ?? null);
  const members = useApp((s) => s.members);
  const vault = useApp((s) => s.vault);
  const syncEnabled = useApp((s) => s.syncEnabled);
  const { vaults: unbound, reload: reloadLocal } = useLocalVaults(vault?.path ?? null);
  const [orgVaults, setOrgVaults] = useState(readOrgVaults);
  const [confirmDelete, setConfirmDelete] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  // one action of the tab at a time; the others do not start meanwhile
  const { run, pending: busy } = useAsyncAction((action: () => Promise<void>) => action());

  // every action that succeeds shows the bindings it may have changed
  const succeeded = () => {
    setOrgVaults(readOrgVaults());
    reloadLocal();
  };
  const reported = (action: () => Promise<void>) =>
    runShown(run, setError, async () => {
      await action();
      succeeded();
    });
  // a failed switch marks only its own button
  const switched = (action: () => Promise<void>) => {
    let failure: unknown = null;
    return run(async () => {
      try {
        await action();
        succeeded();
      } catch (e) {
        failure = e;
      }
    }).then(() => {
      if (failure) throw failure;
    });
  };

  const store = useApp.getState;
  const rows = orgRows(organizations, activeOrgId, orgVaults, vault?.path ?? null, roleOf(members, myUserId));
  const localRows = localMenuRows(unbound, vault, syncEnabled, Number.POSITIVE_INFINITY);

  return (
    <div className="vaults-tab">
      {signedIn && (
        <section className="vaults-section account">
          <h3 className="menu-label">In this account ({rows.length})</h3>
          <ul className="vault-list">
            {rows.map((row) => (
              <OrgVaultRow
                key={row.org.id}
                row={row}
                busy={busy}
                confirming={confirmDelete === row.org.id}
                onSwitch={() => switched(() => store().setActiveOrganization(row.org.id))}
                onRemove={() => void reported(() => store().removeVaultLocally(row.org.id))}
                onAskDelete={() => setConfirmDelete(row.org.id)}
                onCancelDelete={() => setConfirmDelete(null)}
                onDelete={() =>
                  void reported(async () => {
                    await store().deleteRemoteVault(row.org.id);
                    setConfirmDelete(null);
                  })
                }
              />
            ))}
          </ul>
          <div className="vault-adders">
            <NewVaultField busy={busy} run={run} onSucceeded={succeeded} onError={setError} />
            <JoinField busy={busy} run={run} onSucceeded={succeeded} />
          </div>
        </section>
      )}
      {error && <p className="auth-error vaults-error">{error}</p>}
      <LocalVaultRows
        rows={localRows}
        busy={busy}
        onSwitch={(path) => switched(() => store().openLocalVault(path))}
        onRemove={(path) => void reported(() => store().removeLocalVault(path))}
      />
      {signedIn && <VaultsRoot busy={busy} run={run} onError={setError} />}
    </div>
  );
}
