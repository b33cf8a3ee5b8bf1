// The account settings page: the tabs the sign-in state allows, the title
// from the signed-in user, and the selected tab's body. Its selection is
// not remembered between openings.
import { useMemo, useState } from "react";
import { useApp } from "../store";
import { ACCOUNT_PANELS, type AccountPanels } from "./accountPanels";
import { accountSettingsTitle, shownAccountTab, visibleAccountTabs, type AccountTabId } from "./accountTabs";
import { SettingsLayout } from "./SettingsLayout";
import { TAB_ICONS } from "./tabIcons";

export interface AccountSettingsPageProps {
  onClose(): void;
  panels?: AccountPanels;
}

export function AccountSettingsPage({ onClose, panels = ACCOUNT_PANELS }: AccountSettingsPageProps) {
  const session = useApp((s) => s.session);
  const signedIn = session !== null;
  const [selected, setSelected] = useState<AccountTabId | null>(null);

  const available = useMemo(() => new Set(Object.keys(panels) as AccountTabId[]), [panels]);
  const visible = visibleAccountTabs(signedIn, available);
  const shown = shownAccountTab(selected, visible, signedIn);
  const Panel = shown ? panels[shown] : undefined;

  return (
    <SettingsLayout
      className="account-settings"
      eyebrow="Account settings"
      title={accountSettingsTitle(session)}
      navLabel="Account sections"
      sections={visible.map((t) => ({ ...t, icon: TAB_ICONS[t.id] }))}
      activeId={shown}
      onSelect={(id) => setSelected(id as AccountTabId)}
      onClose={onClose}
    >
      {Panel && <Panel onClose={onClose} />}
    </SettingsLayout>
  );
}
