// Push-to-talk takes its place in the main header.
import { registerShellSlot } from "../shell/slots";
import { TalkButton } from "./TalkButton";

registerShellSlot("PushToTalk", TalkButton);
