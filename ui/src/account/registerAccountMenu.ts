// Puts the account menu into its place at the foot of the shell's sidebar.
import { registerShellSlot } from "../shell/slots";
import { AccountMenu } from "./AccountMenu";

registerShellSlot("AccountMenu", AccountMenu);
