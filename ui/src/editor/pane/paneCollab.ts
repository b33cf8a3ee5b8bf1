// The collaboration pieces the pane shows with the open note, supplied by
// the presence work: editor extensions over the note's text and awareness
// (the own caret and line, the others' carets) and the view of the people in
// the note. Until they are connected the pane binds the text alone.
import type { Extension } from "@codemirror/state";
import type { ComponentType } from "react";
import type { Awareness } from "y-protocols/awareness";
import type * as Y from "yjs";

export interface NotePresenceProps {
  awareness: Awareness;
  notePath: string;
}

export interface PaneCollab {
  extensions(text: Y.Text, awareness: Awareness): Extension;
  Presence: ComponentType<NotePresenceProps> | null;
}

export const paneCollab: PaneCollab = {
  extensions: () => [],
  Presence: null,
};

export function connectPaneCollab(part: Partial<PaneCollab>): void {
  Object.assign(paneCollab, part);
}
