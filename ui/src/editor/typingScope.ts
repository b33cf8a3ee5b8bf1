// When an edit is plain typing inside one paragraph or heading, the block
// structure around it stays as it was, so the preview's pieces can map
// their decorations instead of computing them again.
import { syntaxTree } from "@codemirror/language";
import type { ChangeSet, EditorState, Text, Transaction } from "@codemirror/state";
import type { ViewUpdate } from "@codemirror/view";
import type { SyntaxNode, Tree } from "@lezer/common";
import { activeLineNumbers } from "./activeLines";
import { movedFrom } from "./proseTyping";

// Containers whose children can hold blocks; every other block's children are inline.
export const CONTAINERS = new Set(["Document", "Blockquote", "BulletList", "OrderedList", "ListItem"]);

const PLAIN_BLOCK = /^(Paragraph|ATXHeading\d)$/;

// The block-level node (a child of a container) that holds [from, to],
// looking at what ends at `from` first: typing mostly extends a line's end.
function blockAround(tree: Tree, from: number, to: number): SyntaxNode | null {
  for (const side of [-1, 1] as const) {
    let node: SyntaxNode | null = tree.resolveInner(from, side);
    while (node && node.parent && !CONTAINERS.has(node.parent.name)) node = node.parent;
    if (node && node.parent && node.from <= from && node.to >= to) return node;
  }
  return null;
}

// The paragraph or heading (in the new document) that a single change without
// line breaks stayed inside, when it kept its kind and its extent and the parse
// reached no further: the parse of every other block is then as it was. Null
// otherwise. (The editor parses on towards the viewport's end in the same
// transaction as a key, so the tree can hold blocks the old one did not.)
export function typedBlock(changes: ChangeSet, startDoc: Text, oldTree: Tree, newTree: Tree): SyntaxNode | null {
  if (newTree.length !== changes.mapPos(oldTree.length, 1)) return null;
  let ranges = 0;
  let fromA = 0, toA = 0, fromB = 0, toB = 0;
  let newline = false;
  changes.iterChanges((fa, ta, fb, tb, inserted) => {
    ranges++;
    [fromA, toA, fromB, toB] = [fa, ta, fb, tb];
    if (inserted.lines > 1 || startDoc.sliceString(fa, ta).includes("\n")) newline = true;
  });
  if (ranges !== 1 || newline) return null;
  const before = blockAround(oldTree, fromA, toA);
  const after = blockAround(newTree, fromB, toB);
  if (!before || !after || before.name !== after.name || !PLAIN_BLOCK.test(after.name)) return null;
  const same = changes.mapPos(before.from, -1) === after.from && changes.mapPos(before.to, 1) === after.to;
  return same ? after : null;
}

function sameActiveLines(a: EditorState, b: EditorState): Set<number> | null {
  const before = activeLineNumbers(a);
  const after = activeLineNumbers(b);
  if (before.size !== after.size) return null;
  for (const n of after) if (!before.has(n)) return null;
  return after;
}

// Whether a transaction is an edit inside one paragraph or heading (as for
// `typedBlock`) that leaves the active lines as they were: every other
// block, and which lines show source, stay as they were.
export function keepsOtherBlocks(tr: Transaction): boolean {
  if (!tr.docChanged) return false;
  return typedBlock(tr.changes, tr.startState.doc, syntaxTree(tr.startState), syntaxTree(tr.state)) !== null && sameActiveLines(tr.startState, tr.state) !== null;
}

// What an update's edit kept: the edited block's lines and whether the edit
// lies on an active line. Worked out once per update, however many pieces ask.
interface EditScope {
  block: { from: number; to: number };
  onActiveLine: boolean;
}

const scopes = new WeakMap<ViewUpdate, EditScope | null>();

function editScope(u: ViewUpdate): EditScope | null {
  let scope = scopes.get(u);
  if (scope !== undefined) return scope;
  scope = null;
  if (u.docChanged && !u.viewportMoved) {
    const block = typedBlock(u.changes, u.startState.doc, syntaxTree(u.startState), syntaxTree(u.state));
    const active = block && sameActiveLines(u.startState, u.state);
    if (block && active) {
      const doc = u.state.doc;
      let typedAt = block.from;
      u.changes.iterChangedRanges((_fa, _ta, fromB) => void (typedAt = fromB));
      scope = { block: { from: doc.lineAt(block.from).from, to: doc.lineAt(block.to).to }, onActiveLine: active.has(doc.lineAt(typedAt).number) };
    }
  }
  scopes.set(u, scope);
  return scope;
}

// For a view update that is typing on an active line inside a paragraph or
// heading, with the active lines unchanged: that paragraph or heading, from
// its first line's start to its last line's end. The preview draws nothing
// on active lines and the rest of the note is parsed as before, so only the
// block's other lines can need new decorations; everything else only moves.
export function typedParagraph(u: ViewUpdate): { from: number; to: number } | null {
  const scope = editScope(u);
  return scope && scope.onActiveLine ? scope.block : null;
}

// The same for an edit on any line, typed here or by another member: for the
// pieces that draw the whole block again, which then covers the typed line
// too, whether it shows source or preview.
export function editedParagraph(u: ViewUpdate): { from: number; to: number } | null {
  return editScope(u)?.block ?? null;
}

// Whether an update's edit was plain words typed into a paragraph, its tree
// the old one moved rather than parsed again (see proseTyping), with the
// active lines as they were: what a piece drew from the old tree and text,
// moved, is what it would draw now.
export function onlyMoved(u: ViewUpdate): boolean {
  if (u.transactions.length !== 1 || editedParagraph(u) === null || movedFrom(syntaxTree(u.state)) !== syntaxTree(u.startState)) return false;
  // the change itself only inserts: a wider one (a word replaced with the
  // markup before it) would map away what it covered
  let inserts = true;
  u.changes.iterChangedRanges((fromA, toA) => {
    if (fromA !== toA) inserts = false;
  });
  return inserts;
}
