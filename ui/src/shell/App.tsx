// The root component: a bare mount point until the screens arrive.
import { AccountSettingsPage } from "../settings/AccountSettingsPage";
import { showView, useMountedView } from "./mountedView";

export function App() {
  const view = useMountedView();
  if (view === "account-settings") return <AccountSettingsPage onClose={() => showView(null)} />;
  return null;
}
