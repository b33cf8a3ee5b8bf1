// The main area: the markdown editor for a note, the HTML view or the file
// preview for other files, or a hint when nothing is open.
import { useState } from "react";
import { keyLabel } from "../../components/keyLabel";
import { FilePreview, HtmlView, viewFor } from "../../preview";
import { useApp } from "../../store";
import { NoteEditor } from "./NoteEditor";
import "./pane.css";

export function EditorPane() {
  const openNote = useApp((s) => s.openNote);
  const openPath = openNote?.path ?? null;
  // An HTML file with an unsaved draft stays shown until the user decides.
  const [held, setHeld] = useState<string | null>(null);
  const holding = held !== null && held !== openPath;
  const shownPath = holding ? held : openPath;
  const kind = viewFor(shownPath);
  if (kind === "none" || shownPath === null) return <div className="editor-empty">Select a note, or press {keyLabel("N")} to create one.</div>;
  if (kind === "html") {
    return (
      <HtmlView
        path={shownPath}
        onDirtyChange={(dirty) => setHeld(dirty ? shownPath : null)}
        pendingPath={holding ? (openPath ?? "") : null}
        onDiscard={() => setHeld(null)}
        onKeepEditing={() => {
          if (held) void useApp.getState().openNoteByPath(held);
        }}
      />
    );
  }
  if (kind === "preview") return <FilePreview path={shownPath} />;
  return <NoteEditor key={shownPath} path={shownPath} id={openNote?.id ?? null} />;
}
