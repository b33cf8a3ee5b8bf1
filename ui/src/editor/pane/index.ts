// The editor pane and how it plugs into the shell, the file tree and the
// store's "flush before leaving" hook.
import { noteBridges } from "../../bridge";
import { connectShellNeighbours } from "../../shell/neighbours";
import { registerShellSlot } from "../../shell/slots";
import { registerFlushBeforeLeaving, useApp } from "../../store";
import { connectEditorLink } from "../../tree/editorLink";
import { attachExternalFile } from "./attachments";
import { exposeEditorPaneAutomation } from "./automation";
import { currentEditor, hasWritableEditor, insertBlockAtSelection } from "./currentEditor";
import { editorWarmup, noteAsked, pageIdle, warmEditor } from "./editorWarmup";
import { EditorPane } from "./EditorPane";

export { EditorPane } from "./EditorPane";
export { buildEditorExtensions, createEditorState, readOnlyExtensions, type EditorOptions } from "./extensions";
export { setCurrentEditor, currentEditor, hasWritableEditor, insertBlockAtSelection } from "./currentEditor";
export { makeAssetResolver, localFileUrl } from "./assetResolver";
export { saveAttachment, attachExternalFile, transcodeToPng } from "./attachments";
export { htmlToMarkdown } from "./htmlToMarkdown";
export { navigateWikilink } from "./navigateWikilink";
export { connectPaneDocSync, type PaneDocSync, type OpenedDoc } from "./docSync";
export { connectPaneCollab, type NotePresenceProps } from "./paneCollab";

let connected = false;

export function connectEditorPane(): void {
  if (connected) return;
  connected = true;
  noteBridges.setEpochSource(() => useApp.getState().vault?.epoch ?? null);
  registerShellSlot("EditorPane", EditorPane);
  connectShellNeighbours({
    handleFileChanged: (path) => noteBridges.handleFileChanged(path),
    flushEgest: () => noteBridges.flushEgest(),
  });
  registerFlushBeforeLeaving(() => noteBridges.flushEgest());
  connectEditorLink({ hasWritableEditor, attachExternalFile: (path) => attachExternalFile(path), insertBlockAtSelection });
  exposeEditorPaneAutomation();
  // the session's first editor is drawn while the user is not waiting for it
  const editorShown = () => currentEditor() !== null || noteAsked(useApp.getState());
  const warmup = editorWarmup({ idle: pageIdle, editorShown, warm: () => warmEditor() });
  const warmOnceVaultOpen = (s: { vault: unknown }) => {
    if (s.vault) void warmup();
  };
  warmOnceVaultOpen(useApp.getState());
  useApp.subscribe(warmOnceVaultOpen);
}
