// The account menu's inline rows: a new local vault, another folder, and
// joining a vault with a code.
import { useState, type KeyboardEvent } from "react";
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

export function NewVaultRow({ onDone }: { onDone(): void }) {
  const adoptOpenedVault = useApp((s) => s.adoptOpenedVault);
  const [editing, setEditing] = useState(false);
  const [name, setName] = useState("");
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const close = () => {
    setEditing(false);
    setName("");
  };
  const create = async () => {
    if (busy || !name.trim()) return;
    setBusy(true);
    setError(null);
    try {
      // the core opens the new folder at once, so the open note goes first
      await flushBeforeLeaving("opening another vault");
      const root = await getVaultsRoot();
      const info = await createVault(root, name.trim());
      await adoptOpenedVault(info, { seed: true });
      close();
      onDone();
    } catch (e) {
      setError(messageOf(e));
    } finally {
      setBusy(false);
    }
  };
  if (!editing) {
    return (
      <button type="button" role="menuitem" className="menu-item" onClick={() => setEditing(true)}>
        <span className="ws-swatch" aria-hidden="true">+</span>
        <span>New vault</span>
      </button>
    );
  }
  return (
    <div className="menu-inline">
      <input autoFocus placeholder="Vault name" value={name} onChange={(e) => setName(e.currentTarget.value)} onKeyDown={onKeys(create, close)} />
      <button type="button" className="primary sm" disabled={busy || !name.trim()} onClick={create}>
        Create
      </button>
      {error && <div className="auth-error">{error}</div>}
    </div>
  );
}

export function OpenFolderRow({ onDone }: { onDone(): void }) {
  const adoptOpenedVault = useApp((s) => s.adoptOpenedVault);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const open = async () => {
    if (busy) return;
    setBusy(true);
    setError(null);
    try {
      await flushBeforeLeaving("opening another vault");
      const info = await pickVault();
      if (!info) return;
      const stamp = parseVaultStamp(await peekVaultConfig(info.path).catch(() => null));
      const active = useApp.getState().session?.activeOrganizationId ?? null;
      const resync = active !== null && stamp?.organizationId === active;
      await adoptOpenedVault(info, resync ? { resync: true } : {});
      onDone();
    } catch (e) {
      setError(messageOf(e));
    } finally {
      setBusy(false);
    }
  };
  return (
    <>
      <button type="button" role="menuitem" className="menu-item" disabled={busy} onClick={open}>
        <FolderOpenIcon />
        <span>{busy ? "Opening…" : "Open a different folder"}</span>
      </button>
      {error && <div className="auth-error">{error}</div>}
    </>
  );
}

export function JoinRow({ onDone }: { onDone(): void }) {
  const joinVault = useApp((s) => s.joinVault);
  const [editing, setEditing] = useState(false);
  const [code, setCode] = useState("");
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const join = async () => {
    if (busy || !code.trim()) return;
    setBusy(true);
    setError(null);
    try {
      await joinVault(code);
      setCode("");
      setEditing(false);
      onDone();
    } catch (e) {
      setError(messageOf(e));
    } finally {
      setBusy(false);
    }
  };
  if (!editing) {
    return (
      <button type="button" role="menuitem" className="menu-item" onClick={() => setEditing(true)}>
        <span className="ws-swatch" aria-hidden="true">#</span>
        <span>Join with code</span>
      </button>
    );
  }
  return (
    <div className="menu-inline">
      <input
        autoFocus
        placeholder="Join code, e.g. K7MPX2RA"
        spellCheck={false}
        value={code}
        onChange={(e) => setCode(e.currentTarget.value.toUpperCase())}
        onKeyDown={onKeys(join, () => setEditing(false))}
      />
      <button type="button" className="primary sm" disabled={busy} onClick={join}>
        Join
      </button>
      {error && <div className="auth-error">{error}</div>}
    </div>
  );
}
