// The account menu's inline rows: a new local vault, another folder, and
// joining a vault with a code.
import { useState, type KeyboardEvent, type ReactNode } from "react";
import { createVault, getVaultsRoot, peekVaultConfig, pickVault } from "../commands";
import { parseVaultStamp } from "../shell/vaultStamp";
import { flushBeforeLeaving, useApp } from "../store";
import { messageOf } from "../store/accountContext";
import { FolderOpenIcon } from "./menuIcons";

const onKeys = (enter: () => void, escape: () => void) => (e: KeyboardEvent) => {
  if (e.key === "Enter") {
    e.preventDefault();
    enter();
  } else if (e.key === "Escape") {
    e.preventDefault();
    e.stopPropagation();
    escape();
  }
};

// One action at a time per row, its failure shown under the row.
function useRowAction() {
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const run = async (action: () => Promise<void>) => {
    if (busy) return;
    setBusy(true);
    setError(null);
    try {
      await action();
    } catch (e) {
      setError(messageOf(e));
    } finally {
      setBusy(false);
    }
  };
  return { busy, error, run };
}

const RowError = ({ error }: { error: string | null }) => (error ? <div className="auth-error">{error}</div> : null);

// A row that opens into an input: the closed row's button.
function OpenerButton({ swatch, label, onOpen }: { swatch: string; label: string; onOpen(): void }) {
  return (
    <button type="button" role="menuitem" className="menu-item" onClick={onOpen}>
      <span className="ws-swatch" aria-hidden="true">{swatch}</span>
      <span>{label}</span>
    </button>
  );
}

// The opened row: its input, the button that submits it, and its failure.
function InlineRow(props: { input: ReactNode; submitLabel: string; submitDisabled: boolean; onSubmit(): void; error: string | null }) {
  return (
    <div className="menu-inline">
      {props.input}
      <button type="button" className="primary sm" disabled={props.submitDisabled} onClick={props.onSubmit}>
        {props.submitLabel}
      </button>
      <RowError error={props.error} />
    </div>
  );
}

export function NewVaultRow({ onDone }: { onDone(): void }) {
  const adoptOpenedVault = useApp((s) => s.adoptOpenedVault);
  const [editing, setEditing] = useState(false);
  const [name, setName] = useState("");
  const { busy, error, run } = useRowAction();
  const close = () => {
    setEditing(false);
    setName("");
  };
  const create = () => {
    if (busy || !name.trim()) return;
    return run(async () => {
      // the core opens the new folder at once, so the open note goes first
      await flushBeforeLeaving("opening another vault");
      const root = await getVaultsRoot();
      const info = await createVault(root, name.trim());
      await adoptOpenedVault(info, { seed: true });
      close();
      onDone();
    });
  };
  if (!editing) return <OpenerButton swatch="+" label="New vault" onOpen={() => setEditing(true)} />;
  return (
    <InlineRow
      input={<input autoFocus placeholder="Vault name" value={name} onChange={(e) => setName(e.currentTarget.value)} onKeyDown={onKeys(create, close)} />}
      submitLabel="Create"
      submitDisabled={busy || !name.trim()}
      onSubmit={create}
      error={error}
    />
  );
}

export function OpenFolderRow({ onDone }: { onDone(): void }) {
  const adoptOpenedVault = useApp((s) => s.adoptOpenedVault);
  const { busy, error, run } = useRowAction();
  const open = () =>
    run(async () => {
      await flushBeforeLeaving("opening another vault");
      const info = await pickVault();
      if (!info) return;
      const stamp = parseVaultStamp(await peekVaultConfig(info.path).catch(() => null));
      const active = useApp.getState().session?.activeOrganizationId ?? null;
      const resync = active !== null && stamp?.organizationId === active;
      await adoptOpenedVault(info, resync ? { resync: true } : {});
      onDone();
    });
  return (
    <>
      <button type="button" role="menuitem" className="menu-item" disabled={busy} onClick={open}>
        <FolderOpenIcon />
        <span>{busy ? "Opening…" : "Open a different folder"}</span>
      </button>
      <RowError error={error} />
    </>
  );
}

export function JoinRow({ onDone }: { onDone(): void }) {
  const joinVault = useApp((s) => s.joinVault);
  const [editing, setEditing] = useState(false);
  const [code, setCode] = useState("");
  const { busy, error, run } = useRowAction();
  const join = () => {
    if (busy || !code.trim()) return;
    return run(async () => {
      await joinVault(code);
      setCode("");
      setEditing(false);
      onDone();
    });
  };
  if (!editing) return <OpenerButton swatch="#" label="Join with code" onOpen={() => setEditing(true)} />;
  return (
    <InlineRow
      input={
        <input
          autoFocus
          placeholder="Join code, e.g. K7MPX2RA"
          spellCheck={false}
          value={code}
          onChange={(e) => setCode(e.currentTarget.value.toUpperCase())}
          onKeyDown={onKeys(join, () => setEditing(false))}
        />
      }
      submitLabel="Join"
      submitDisabled={busy}
      onSubmit={join}
      error={error}
    />
  );
}
