// The account menu at the foot of the sidebar: who is signed in (or which
// vault is open), and a popover to switch vaults, create, open or join one,
// accept invitations, open the settings and sign in or out.
import { useEffect, useRef, useState } from "react";
import { peekVaultConfig } from "../commands";
import { SignInDialog } from "../auth";
import { Avatar } from "../components";
import { AccountSettingsPage } from "../settings/AccountSettingsPage";
import { parseVaultStamp } from "../shell/vaultStamp";
import { useApp } from "../store";
import { readOrgVaults } from "../store/orgMaps";
import { presenceLabel, presenceLight, signedInIdentity, signedOutIdentity } from "./identity";
import { LocalVaultList } from "./LocalVaultList";
import { HomeIcon, PersonIcon, SettingsIcon, SignInIcon, SignOutIcon, CheckIcon } from "./menuIcons";
import { localMenuRows, remoteMenuRows, splitMenuRows, swatchLetter } from "./menuRows";
import { JoinRow, NewVaultRow, OpenFolderRow } from "./MenuForms";
import { InvitationInbox, useInvitationPoll } from "./InvitationInbox";
import { useLocalVaults } from "./useLocalVaults";
import { vaultSettingsPage } from "./vaultSettingsSlot";
import "./account.css";

type Opened = "sign-in" | "account-settings" | "vault-settings" | null;

// Whether the open folder carries a vault stamp from a synced run.
function useStamped(path: string | null, wanted: boolean): boolean {
  const [stamped, setStamped] = useState(false);
  useEffect(() => {
    setStamped(false);
    if (!path || !wanted) return;
    let live = true;
    peekVaultConfig(path).then(
      (text) => live && setStamped(!!parseVaultStamp(text)?.organizationId),
      () => {},
    );
    return () => {
      live = false;
    };
  }, [path, wanted]);
  return stamped;
}

const plural = (n: number, word: string) => `${n} ${word}${n === 1 ? "" : "s"}`;

export function AccountMenu() {
  const authStatus = useApp((s) => s.authStatus);
  const session = useApp((s) => s.session);
  const organizations = useApp((s) => s.organizations);
  const members = useApp((s) => s.members);
  const pendingInvitations = useApp((s) => s.pendingInvitations);
  const userInvitations = useApp((s) => s.userInvitations);
  const syncStatus = useApp((s) => s.syncStatus);
  const syncEnabled = useApp((s) => s.syncEnabled);
  const activityStatus = useApp((s) => s.activityStatus);
  const vault = useApp((s) => s.vault);
  const actions = useApp.getState();

  const [open, setOpen] = useState(false);
  const [opened, setOpened] = useState<Opened>(null);
  const rootRef = useRef<HTMLDivElement>(null);
  const { vaults: localVaults, reload: reloadLocal } = useLocalVaults(vault?.path ?? null);
  const signedIn = authStatus === "signed-in" && session !== null;
  const stamped = useStamped(vault?.path ?? null, !signedIn);
  const VaultSettingsPage = vaultSettingsPage();
  useInvitationPoll(signedIn);
  // opening the menu reads them at once
  useEffect(() => {
    if (open && signedIn) void useApp.getState().refreshUserInvitations();
  }, [open, signedIn]);

  useEffect(() => {
    if (!open) return;
    const onPointer = (e: PointerEvent) => {
      if (!rootRef.current?.contains(e.target as Node)) setOpen(false);
    };
    const onKey = (e: KeyboardEvent) => e.key === "Escape" && setOpen(false);
    document.addEventListener("pointerdown", onPointer);
    window.addEventListener("keydown", onKey);
    return () => {
      document.removeEventListener("pointerdown", onPointer);
      window.removeEventListener("keydown", onKey);
    };
  }, [open]);

  const close = () => setOpen(false);
  const show = (what: Opened) => {
    close();
    setOpened(what);
  };

  const activeOrgId = session?.activeOrganizationId ?? null;
  const activeOrg = organizations.find((o) => o.id === activeOrgId) ?? null;
  const remoteCount = signedIn ? organizations.length : 0;
  const split = splitMenuRows(remoteCount, localVaults.length);
  const orgVaults = readOrgVaults();
  const localRows = localMenuRows(localVaults, vault, syncEnabled, split.local);

  const light = presenceLight(syncStatus, activityStatus);
  const label = presenceLabel(light, syncEnabled);
  const identity = signedIn
    ? signedInIdentity(session, label, { syncEnabled, activeOrgName: activeOrg?.name ?? null, vaultName: vault?.name ?? null })
    : signedOutIdentity(vault?.name ?? null, stamped);

  const home = vault && (
    <button type="button" role="menuitem" className="menu-item" onClick={() => (close(), void actions.closeLocalVault())}>
      <HomeIcon />
      <span>Home</span>
      <span className="menu-hint">Close vault</span>
    </button>
  );
  const localPart = (
    <>
      <LocalVaultList rows={localRows} onDone={close} onRemoved={reloadLocal} />
      <NewVaultRow onDone={close} />
      <OpenFolderRow onDone={close} />
    </>
  );

  const remoteRows = signedIn ? remoteMenuRows(organizations, activeOrgId, orgVaults, vault, split.remote) : [];

  return (
    <div className="account-menu" ref={rootRef}>
      <button
        type="button"
        className={open ? "identity-bar open" : "identity-bar"}
        aria-haspopup="menu"
        aria-expanded={open}
        title={identity.title}
        onClick={() => setOpen(!open)}
      >
        {signedIn ? (
          <span className="identity-avatar">
            <Avatar label={identity.first} image={session.user.image} />
            <span className={`presence-light ${light}`} aria-label={label} role="img" />
          </span>
        ) : (
          <span className="identity-avatar signed-out">
            <PersonIcon />
          </span>
        )}
        <span className="identity-text">
          <span className="identity-first">{identity.first}</span>
          <span className="identity-second">{identity.second}</span>
        </span>
        {signedIn && userInvitations.length > 0 && <span className="identity-alert" aria-label="Pending invitation" role="img" />}
        <span className="identity-chevron" aria-hidden="true">›</span>
      </button>

      {open && (
        <div className="account-popover" role="menu">
          {home}
          {signedIn && <InvitationInbox invitations={userInvitations} />}
          {signedIn && <div className="menu-separator" role="separator" />}
          {/* the heading only heads rows: signed out or without a team none follow */}
          {remoteRows.length > 0 && <div className="menu-label">Remote vaults</div>}
          {remoteRows.map(({ item, current }) => (
              <button
                key={item.id}
                type="button"
                role="menuitemradio"
                aria-checked={current}
                className="menu-item vault-row-main"
                onClick={() => {
                  close();
                  if (!current) void actions.setActiveOrganization(item.id).catch((e) => console.error("[vault] switch failed", e));
                }}
              >
                <span className="ws-swatch" aria-hidden="true">{swatchLetter(item.name)}</span>
                <span className="vault-row-name">{item.name}</span>
                {current ? (
                  <span className="ws-badge current">
                    <CheckIcon /> Current
                  </span>
                ) : (
                  <span className="ws-badge synced">Remote</span>
                )}
              </button>
            ))}
          {localPart}
          {signedIn && <JoinRow onDone={close} />}
          {vault && VaultSettingsPage && (
            <button type="button" role="menuitem" className="menu-item" onClick={() => show("vault-settings")}>
              <SettingsIcon />
              <span>Vault settings</span>
              {!signedIn ? (
                <span className="menu-hint">Turn on sync</span>
              ) : activeOrgId ? (
                <span className="menu-hint">
                  {plural(members.length, "member")}
                  {pendingInvitations.length > 0 ? ` +${pendingInvitations.length}` : ""}
                </span>
              ) : (
                <span className="ws-badge local">Local</span>
              )}
            </button>
          )}
          <div className="menu-separator" role="separator" />
          {/* Signed out it holds the connection and About, which must stay
              reachable without an account. */}
          <button type="button" role="menuitem" className="menu-item" onClick={() => show("account-settings")}>
            <PersonIcon />
            <span>Account settings</span>
            {signedIn && <span className="menu-hint">Profile, status, theme</span>}
          </button>
          <div className="menu-separator" role="separator" />
          {signedIn ? (
            <>
              <button type="button" role="menuitem" className="menu-item danger" onClick={() => (close(), void actions.signOut())}>
                <SignOutIcon />
                <span>Sign out</span>
              </button>
            </>
          ) : (
            <button type="button" role="menuitem" className="menu-item" onClick={() => show("sign-in")}>
              <SignInIcon />
              <span>Sign in</span>
              <span className="menu-hint">Sync & collaborate</span>
            </button>
          )}
        </div>
      )}

      {opened === "sign-in" && <SignInDialog onClose={() => setOpened(null)} />}
      {opened === "account-settings" && <AccountSettingsPage onClose={() => setOpened(null)} />}
      {opened === "vault-settings" && VaultSettingsPage && (
        <VaultSettingsPage onClose={() => setOpened(null)} onRequestSignIn={() => setOpened("sign-in")} />
      )}
    </div>
  );
}
