// Puts the search dialog and the backlinks panel into the root shell's places.
import { registerShellSlot } from "../shell/slots";
import { BacklinksPanel } from "./BacklinksPanel";
import { SearchModal } from "./SearchModal";

registerShellSlot("SearchModal", SearchModal);
registerShellSlot("BacklinksPanel", BacklinksPanel);
