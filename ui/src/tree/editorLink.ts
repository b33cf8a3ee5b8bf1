// What the tree asks of the editor pane when files are dropped outside the
// tree: whether a writable note is open, and attaching files to it. The pane
// connects itself; until then no editor is writable and drops are imported.
export interface EditorLink {
  hasWritableEditor(): boolean;
  attachExternalFile(path: string): Promise<string>;
  insertBlockAtSelection(text: string): void;
}

export const editorLink: EditorLink = {
  hasWritableEditor: () => false,
  attachExternalFile: async () => {
    throw new Error("no editor is open");
  },
  insertBlockAtSelection: () => {},
};

export function connectEditorLink(part: Partial<EditorLink>): void {
  Object.assign(editorLink, part);
}
