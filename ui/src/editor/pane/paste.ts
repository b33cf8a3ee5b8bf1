// Paste and drop in the note editor: images become attachments, a URL over
// a selection becomes a link, pasted HTML source is fenced, rich HTML
// becomes markdown; anything else is left to the editor's default paste.
import { EditorView, ViewPlugin } from "@codemirror/view";
import { extensionForMime } from "./attachments";
import { htmlToMarkdown } from "./htmlToMarkdown";

export type SaveAttachment = (bytes: Uint8Array, extension: string) => Promise<string>;

export const PASTE_TAG = "input.paste";

const URL_TEXT = /^(https?:\/\/|mailto:)\S+$/i;
const HTML_SOURCE = /^<(!doctype\b|!--|\/?[a-z][\w-]*[\s/>])/i;

export type PasteDecision =
  | { kind: "image" }
  | { kind: "insert"; text: string }
  | { kind: "default" };

export interface PasteInput {
  hasImage: boolean;
  canSaveImages: boolean;
  plain: string;
  html: string;
  selection: string;
}

// Fenced so that the HTML shows as source: the fence is longer than any run of
// three or more backticks inside.
export function htmlFence(text: string): string {
  let longest = 0;
  for (const run of text.match(/`{3,}/g) ?? []) longest = Math.max(longest, run.length);
  const fence = "`".repeat(Math.max(3, longest + 1));
  return `${fence}html\n${text}\n${fence}`;
}

export function decidePaste(p: PasteInput): PasteDecision {
  if (p.hasImage && p.canSaveImages) return { kind: "image" };
  const trimmed = p.plain.trim();
  if (URL_TEXT.test(trimmed) && p.selection !== "") return { kind: "insert", text: `[${p.selection}](${trimmed})` };
  if (HTML_SOURCE.test(trimmed) && trimmed.includes(">")) return { kind: "insert", text: htmlFence(trimmed) };
  if (p.html.trim() !== "") {
    const md = htmlToMarkdown(p.html);
    if (md !== "" && md !== trimmed) return { kind: "insert", text: md };
  }
  return { kind: "default" };
}

export function imageFileOf(data: DataTransfer | null): File | null {
  if (!data) return null;
  for (const item of Array.from(data.items ?? [])) {
    if (item.kind === "file" && item.type.startsWith("image/")) {
      const f = item.getAsFile();
      if (f) return f;
    }
  }
  for (const f of Array.from(data.files ?? [])) if (f.type.startsWith("image/")) return f;
  return null;
}

const replaceSelection = (view: EditorView, text: string) =>
  view.dispatch(view.state.replaceSelection(text), { userEvent: PASTE_TAG, scrollIntoView: true });

// Stores the file and puts its embed in place of the selection.
export async function embedImageFile(view: EditorView, file: File, save: SaveAttachment): Promise<boolean> {
  try {
    const bytes = new Uint8Array(await file.arrayBuffer());
    const link = await save(bytes, extensionForMime(file.type));
    const alt = file.name.replace(/\.[^.]*$/, "");
    replaceSelection(view, `![${alt}](${link})`);
    return true;
  } catch (e) {
    console.error("image embed failed", e);
    return false;
  }
}

export function pasteAndDrop(saveAttachment?: SaveAttachment) {
  return [
    EditorView.domEventHandlers({
      paste(event, view) {
        if (view.state.readOnly) return false;
        const data = event.clipboardData;
        const sel = view.state.selection.main;
        const image = imageFileOf(data);
        const decision = decidePaste({
          hasImage: image !== null,
          canSaveImages: !!saveAttachment,
          plain: data?.getData("text/plain") ?? "",
          html: data?.getData("text/html") ?? "",
          selection: view.state.sliceDoc(sel.from, sel.to),
        });
        if (decision.kind === "default") return false;
        event.preventDefault();
        if (decision.kind === "image") void embedImageFile(view, image as File, saveAttachment as SaveAttachment);
        else replaceSelection(view, decision.text);
        return true;
      },
    }),
    // A listener of its own, not an editor event handler: the file tree's
    // drag-and-drop layer cancels every file drop on the window in the capture
    // phase, and the editor ignores events that are already cancelled.
    ViewPlugin.define((view) => {
      const onDrop = (event: DragEvent) => {
        if (view.state.readOnly || !saveAttachment) return;
        const image = imageFileOf(event.dataTransfer);
        if (!image) return;
        event.preventDefault();
        event.stopPropagation();
        const pos = view.posAtCoords({ x: event.clientX, y: event.clientY });
        if (pos !== null) view.dispatch({ selection: { anchor: pos } });
        void embedImageFile(view, image, saveAttachment);
      };
      view.contentDOM.addEventListener("drop", onDrop);
      return { destroy: () => view.contentDOM.removeEventListener("drop", onDrop) };
    }),
  ];
}
