// The vault settings' Updates tab: the installed version and the update controls.
import { CurrentVersionRow } from "../settings/CurrentVersionRow";
import { UpdateControls } from "../update";

export function UpdatesTab() {
  return (
    <div className="updates-tab">
      <CurrentVersionRow />
      <UpdateControls />
    </div>
  );
}
