// Puts the share menu in its place in the note header.
import { registerShellSlot } from "../shell/slots";
import { ShareMenu } from "./ShareMenu";

registerShellSlot("ShareMenu", ShareMenu);
