// An empty file beside a document with text. A placeholder this device wrote
// and never saw filled (its record kept, or the note's bridge never saw text
// in the file, as when writing the text failed) is not the user's doing: taken in, it would empty the
// note for every member, so the document's text is written back instead. A
// file that held the note's text and was emptied since is the user's edit.
export interface EmptiedFileFacts {
  // null: the file could not be read
  fileText: string | null;
  docText: string;
  // the file is still the empty placeholder this device wrote for the note
  placeholder: boolean;
}

export function writesTextBack(f: EmptiedFileFacts): boolean {
  return f.fileText === "" && f.docText.length > 0 && f.placeholder;
}
