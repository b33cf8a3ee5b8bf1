// Plugs the presence pieces into the shell and the editor pane.
import { connectPaneCollab } from "../editor/pane/paneCollab";
import { registerShellSlot } from "../shell/slots";
import { joinChime, pingChime } from "./chimes";
import { ownPresence } from "./editorPresence";
import { NotePresence } from "./NotePresence";
import "./presence.css";
import { remoteCaretExtension } from "./remoteCarets";
import { SyncBadge } from "./SyncBadge";

registerShellSlot("SyncBadge", SyncBadge);
connectPaneCollab({
  extensions: (text, awareness) => [ownPresence(text, awareness), remoteCaretExtension(text, awareness)],
  Presence: NotePresence,
});

// What an end-to-end run reads of the chimes (the handles exist only then).
const automation = globalThis.__CORVELLE_AUTOMATION__;
if (automation) automation.chimes = { ping: pingChime.record, join: joinChime.record };
