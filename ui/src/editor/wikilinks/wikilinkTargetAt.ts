// The target of the wikilink at a document position, without its alias and heading.
import type { EditorState } from "@codemirror/state";
import { wikilinkPattern } from "./wikilinkPattern";

export function linkTarget(raw: string): string {
  return raw.split("|")[0].split("#")[0].trim();
}

export function wikilinkTargetAt(view: { state: EditorState }, pos: number): string | null {
  const line = view.state.doc.lineAt(pos);
  const offset = pos - line.from;
  for (const m of line.text.matchAll(wikilinkPattern)) {
    if (m.index <= offset && m.index + m[0].length >= offset) return linkTarget(m[1]);
  }
  return null;
}
