// What the pane asks of the synchronisation for the open note: whether the
// server will supply its document, the awareness and read-only state of
// the open document, and closing it. Until the vault synchronisation is
// connected every note is local: a local awareness, writable, "offline".
import { Awareness } from "y-protocols/awareness";
import type { NoteBridge } from "../../bridge";

export interface OpenedDoc {
  awareness: Awareness;
  readOnly: boolean;
  status: string;
}

export interface PaneDocSync {
  willSync(path: string): boolean;
  // The document id a note opens under: a synced note's server document,
  // otherwise the index's id of the note.
  documentIdFor?(path: string, noteId: string): Promise<string> | string;
  openDoc(bridge: NoteBridge, path: string): Promise<OpenedDoc> | OpenedDoc;
  closeCurrent(): void | Promise<void>;
}

export function localDocSync(): PaneDocSync {
  let local: Awareness | null = null;
  return {
    willSync: () => false,
    openDoc(bridge) {
      local?.destroy();
      local = new Awareness(bridge.doc);
      return { awareness: local, readOnly: false, status: "offline" };
    },
    closeCurrent() {
      local?.destroy();
      local = null;
    },
  };
}

let docSync: PaneDocSync = localDocSync();

export function connectPaneDocSync(sync: PaneDocSync): void {
  docSync = sync;
}

export const paneDocSync = (): PaneDocSync => docSync;
