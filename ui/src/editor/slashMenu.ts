// The slash menu: "/" at the start of a line offers block snippets.
import { type Completion, type CompletionContext, type CompletionResult, pickedCompletion } from "@codemirror/autocomplete";
import { EditorSelection } from "@codemirror/state";
import type { EditorView } from "@codemirror/view";
import { CHANGE_TAGS } from "./changeTags";

export interface SlashCommand {
  label: string;
  detail: string;
  keywords: string;
  insert: string;
  caret: number;
  selectionEnd?: number;
}

const FENCE = "```";

export const SLASH_COMMANDS: readonly SlashCommand[] = [
  { label: "Heading 1", detail: "#", keywords: "h1 title", insert: "# ", caret: 2 },
  { label: "Heading 2", detail: "##", keywords: "h2", insert: "## ", caret: 3 },
  { label: "Heading 3", detail: "###", keywords: "h3", insert: "### ", caret: 4 },
  { label: "Bullet list", detail: "-", keywords: "ul unordered", insert: "- ", caret: 2 },
  { label: "Numbered list", detail: "1.", keywords: "ol ordered", insert: "1. ", caret: 3 },
  { label: "Task", detail: "- [ ]", keywords: "todo checkbox", insert: "- [ ] ", caret: 6 },
  { label: "Quote", detail: ">", keywords: "blockquote", insert: "> ", caret: 2 },
  { label: "Code block", detail: FENCE, keywords: "fence pre", insert: `${FENCE}\n\n${FENCE}`, caret: 4 },
  {
    label: "Table",
    detail: "columns",
    keywords: "grid",
    insert: "| Column | Column |\n| --- | --- |\n|  |  |",
    caret: 2,
    selectionEnd: 8,
  },
  { label: "Divider", detail: "---", keywords: "hr rule separator", insert: "---\n", caret: 4 },
];

export function matchingSlashCommands(query: string): SlashCommand[] {
  const q = query.toLowerCase();
  if (!q) return [...SLASH_COMMANDS];
  return SLASH_COMMANDS.filter((c) => c.label.toLowerCase().includes(q) || c.keywords.includes(q));
}

function applySlash(cmd: SlashCommand) {
  return (view: EditorView, completion: Completion, from: number, to: number) => {
    if (view.state.readOnly) return;
    const head = from + cmd.caret;
    view.dispatch({
      changes: { from, to, insert: cmd.insert },
      selection: cmd.selectionEnd === undefined ? EditorSelection.cursor(head) : EditorSelection.range(head, from + cmd.selectionEnd),
      userEvent: CHANGE_TAGS.complete,
      annotations: pickedCompletion.of(completion),
      scrollIntoView: true,
    });
  };
}

export function slashCompletion(context: CompletionContext): CompletionResult | null {
  const match = context.matchBefore(/\/[A-Za-z0-9_]*$/);
  if (!match) return null;
  const line = context.state.doc.lineAt(match.from);
  if (line.text.slice(0, match.from - line.from).trim() !== "") return null;
  const options = matchingSlashCommands(match.text.slice(1)).map((cmd) => ({
    label: "/" + cmd.label,
    detail: cmd.detail,
    type: "keyword",
    apply: applySlash(cmd),
  }));
  return { from: match.from, to: context.pos, options, filter: false };
}
