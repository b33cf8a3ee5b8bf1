// The collaboration pieces the pane shows with the open note. The presence
// work replaces them with its own; until then the editor binding draws the
// other members' carets itself and these are the plain versions.
import type { Extension } from "@codemirror/state";
import type { Awareness } from "y-protocols/awareness";
import type * as Y from "yjs";
import { playPingChime } from "./pingChime";

export interface PaneCollab {
  remoteCarets(text: Y.Text, awareness: Awareness): Extension;
  playPingChime(): void;
}

export const paneCollab: PaneCollab = {
  remoteCarets: () => [],
  playPingChime,
};

export function connectPaneCollab(part: Partial<PaneCollab>): void {
  Object.assign(paneCollab, part);
}
