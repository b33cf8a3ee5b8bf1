// Completion of a wikilink's target from the vault's note titles.
import { type Completion, type CompletionContext, type CompletionResult, type CompletionSource, pickedCompletion } from "@codemirror/autocomplete";
import { EditorSelection } from "@codemirror/state";
import type { EditorView } from "@codemirror/view";
import { CHANGE_TAGS } from "../changeTags";
import type { WikilinkOptions, WikilinkTitle } from "./types";

const TRIGGER = /\[\[([^\]\n]*)$/;
const MAX_OPTIONS = 50;
// The closing brackets the editor adds after "[[" on its own.
const CLOSING = "]]";

export function noteFileName(path: string): string {
  const base = path.slice(path.lastIndexOf("/") + 1);
  return base.toLowerCase().endsWith(".md") ? base.slice(0, -3) : base;
}

export function matchingNotes(titles: readonly WikilinkTitle[], query: string): WikilinkTitle[] {
  const out: WikilinkTitle[] = [];
  for (const note of titles) {
    if (out.length >= MAX_OPTIONS) break;
    if (!query || note.title.toLowerCase().includes(query) || noteFileName(note.path).toLowerCase().includes(query)) out.push(note);
  }
  return out;
}

// Accepting an option writes the name and its closing brackets; closing
// brackets already right after the caret are replaced, not doubled.
function applyLink(view: EditorView, completion: Completion, from: number, to: number): void {
  const insert = completion.label + CLOSING;
  const end = view.state.sliceDoc(to, to + CLOSING.length) === CLOSING ? to + CLOSING.length : to;
  view.dispatch({
    changes: { from, to: end, insert },
    selection: EditorSelection.cursor(from + insert.length),
    userEvent: CHANGE_TAGS.complete,
    annotations: pickedCompletion.of(completion),
    scrollIntoView: true,
  });
}

export function wikilinkCompletion(options: Pick<WikilinkOptions, "getTitles"> & Partial<WikilinkOptions>): CompletionSource {
  return (context: CompletionContext): CompletionResult | null => {
    const match = context.matchBefore(TRIGGER);
    if (!match) return null;
    const query = match.text.slice(2).toLowerCase();
    const notes = matchingNotes(options.getTitles(), query);
    return {
      from: match.from + 2,
      to: context.pos,
      filter: false,
      options: notes.map((note) => {
        const label = noteFileName(note.path);
        return { label, detail: note.title !== label ? note.title : undefined, apply: applyLink };
      }),
    };
  };
}
