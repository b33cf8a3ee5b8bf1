// The vault settings page: the tabs the vault and the sign-in allow, the tabs
// that need sync locked behind the gate, and the selected tab's body.
import { useMemo, useState } from "react";
import type { VaultSettingsPageProps } from "../account/vaultSettingsSlot";
import { useLocalVaults } from "../account/useLocalVaults";
import { SettingsLayout } from "../settings/SettingsLayout";
import { useApp } from "../store";
import { FolderOnDisk } from "./GeneralTab";
import { SyncGate } from "./SyncGate";
import { vaultPanels, type VaultPanels } from "./vaultPanels";
import { PADLOCK, VAULT_TAB_ICONS } from "./vaultTabIcons";
import {
  canManageVault,
  isVaultSynced,
  listedVaultTabs,
  LOCKED_TITLE,
  shownVaultTab,
  vaultSettingsHeader,
  type VaultTabId,
} from "./vaultTabs";
import "./vaultSettings.css";

export function VaultSettingsPage({
  onClose,
  onRequestSignIn,
  initialTab,
  panels = vaultPanels(),
}: VaultSettingsPageProps & { panels?: VaultPanels }) {
  const session = useApp((s) => s.session);
  const signedIn = useApp((s) => s.authStatus === "signed-in") && session !== null;
  const vault = useApp((s) => s.vault);
  const syncEnabled = useApp((s) => s.syncEnabled);
  const organizations = useApp((s) => s.organizations);
  const members = useApp((s) => s.members);
  const { vaults: unbound } = useLocalVaults(vault?.path ?? null);
  const [selected, setSelected] = useState<string>(initialTab ?? "general");

  const activeOrgId = session?.activeOrganizationId ?? null;
  const activeOrgName = organizations.find((o) => o.id === activeOrgId)?.name ?? null;
  const synced = isVaultSynced(syncEnabled, activeOrgId, organizations);
  const available = useMemo(() => new Set(Object.keys(panels) as VaultTabId[]), [panels]);
  const listed = listedVaultTabs({ signedIn, unboundLocalVaults: unbound.length, synced, available });
  const shown = shownVaultTab(selected, listed);

  if (!signedIn && !vault) return null;
  const header = vaultSettingsHeader(synced, activeOrgName, vault?.name ?? null);
  const canManage = canManageVault(members, session?.user.id ?? null);

  let body = null;
  if (shown?.locked) {
    body = <SyncGate label={shown.label} onGoToSync={() => setSelected("general")} />;
  } else if (shown) {
    const Body = shown.id === "general" && synced ? panels["synced-general"] ?? FolderOnDisk : panels[shown.id];
    if (Body) {
      body = (
        <Body
          isSynced={synced}
          canManage={canManage}
          activeOrgName={activeOrgName}
          onClose={onClose}
          onRequestSignIn={onRequestSignIn}
        />
      );
    }
  }

  return (
    <SettingsLayout
      className="vault-settings"
      eyebrow={header.eyebrow}
      title={header.title}
      navLabel="Vault sections"
      sections={listed.map((t) => ({
        id: t.id,
        label: t.label,
        icon: VAULT_TAB_ICONS[t.id],
        ...(t.locked ? { className: "locked", title: LOCKED_TITLE, trailing: PADLOCK } : {}),
      }))}
      activeId={shown?.id ?? null}
      onSelect={setSelected}
      onClose={onClose}
    >
      {body}
    </SettingsLayout>
  );
}
