// Typing plain words into a paragraph changes its parse only by moving what
// follows: letters and digits inside a run of them start, end or join no
// markup, and a space between two such runs leaves every run of markup
// characters with the neighbours it had. For such an edit the old tree,
// shifted at the insertion point, is the new tree, and no parse is needed.
import { Tree, TreeBuffer, type SyntaxNode } from "@lezer/common";
import { LONG_TEXT } from "./sizeBounds";

// What the parse of a document can read of its text.
export interface TextSource {
  readonly length: number;
  sliceString(from: number, to: number): string;
}

const TYPED = /^[\p{L}\p{N}]+$/u;
// Letters and digits with the marks of prose that no markup, link or
// address is made of (a full stop can finish "www." or a domain, so it is not one).
const WORD = /^[\p{L}\p{N},;?'"]+$/u;
const BLANK = /[ \t]/;
// how far around an insertion the word it lands in is looked for
const WORD_REACH = 64;

// The one insertion that turns `old` into `now` within [from, toOld) of
// `old` ([from, toNew) of `now`), or null when the change there is no pure
// insertion.
export function insertionIn(old: TextSource, now: TextSource, from: number, toOld: number, toNew: number): { at: number; text: string } | null {
  if (toNew <= toOld) return null;
  const a = old.sliceString(from, toOld);
  const b = now.sliceString(from, toNew);
  let head = 0;
  while (head < a.length && a.charCodeAt(head) === b.charCodeAt(head)) head++;
  let tail = 0;
  while (tail < a.length - head && a.charCodeAt(a.length - 1 - tail) === b.charCodeAt(b.length - 1 - tail)) tail++;
  if (head + tail !== a.length) return null;
  return { at: from + head, text: b.slice(head, b.length - tail) };
}

// The run of non-blank characters of the line that ends at `pos` (looking
// back) or starts there (looking ahead); null when it reaches too far.
function runBefore(doc: TextSource, pos: number): string | null {
  const text = doc.sliceString(Math.max(0, pos - WORD_REACH), pos);
  let i = text.length;
  while (i > 0 && !BLANK.test(text[i - 1]) && text[i - 1] !== "\n") i--;
  if (i === 0 && pos - WORD_REACH > 0) return null;
  return text.slice(i);
}

function runAfter(doc: TextSource, pos: number): string | null {
  const text = doc.sliceString(pos, Math.min(doc.length, pos + WORD_REACH));
  let i = 0;
  while (i < text.length && !BLANK.test(text[i]) && text[i] !== "\n") i++;
  if (i === text.length && pos + WORD_REACH < doc.length) return null;
  return text.slice(0, i);
}

const same = (a: SyntaxNode, b: SyntaxNode) => a.type === b.type && a.from === b.from && a.to === b.to;

// Whether inserting `text` at `at` of the new document `doc` (the old one
// without it, parsed as `tree`) leaves the parse as it was, shifted: it
// lands in the plain text of a top-level paragraph, after some text of its
// line, and is letters and digits in a word of them (and of the marks
// above), or one space between two such words (or ending a line after one).
function plainTyping(tree: Tree, doc: TextSource, at: number, text: string): SyntaxNode | null {
  const para = tree.topNode.childBefore(at);
  if (!para || para.name !== "Paragraph" || at > para.to) return null;
  if (para.to - para.from + text.length >= LONG_TEXT) return null;
  // nothing but the paragraph itself around the insertion point
  const left = tree.resolveInner(at, -1);
  const right = tree.resolveInner(at, 1);
  if (!same(left, para) || !(same(right, para) || (at === para.to && right.parent === null))) return null;
  const before = runBefore(doc, at);
  const after = runAfter(doc, at + text.length);
  if (before === null || after === null) return null;
  if (text === " ") {
    // a space after a word, before a word or at the line's end
    const next = doc.sliceString(at + 1, at + 2);
    if (!WORD.test(before) || (after !== "" && !WORD.test(after)) || (after === "" && next !== "" && next !== "\n")) return null;
    return para;
  }
  if (!TYPED.test(text) || !WORD.test(before + text + after)) return null;
  // the line keeps how it starts: some of its text comes before
  if (before === "") {
    const lineHead = doc.sliceString(Math.max(para.from, at - WORD_REACH), at);
    const newline = lineHead.lastIndexOf("\n");
    const own = newline < 0 ? lineHead : lineHead.slice(newline + 1);
    if (own.trim() === "" || (newline < 0 && at - WORD_REACH > para.from)) return null;
  }
  return para;
}

// `buffer` with `n` more characters at `q` (relative to its start).
function shiftBuffer(buffer: TreeBuffer, q: number, n: number): TreeBuffer | null {
  if (buffer.length + n > 0xffff) return null;
  const src = buffer.buffer;
  const out = new Uint16Array(src.length);
  for (let i = 0; i < src.length; i += 4) {
    const from = src[i + 1];
    const to = src[i + 2];
    out[i] = src[i];
    out[i + 1] = from >= q ? from + n : from;
    out[i + 2] = to > q || (to === q && from >= q) ? to + n : to;
    out[i + 3] = src[i + 3];
  }
  return new TreeBuffer(out, buffer.length + n, buffer.set);
}

// `tree` with `n` more characters at `q`: what lies before stays, what
// follows moves, and the nodes around `q` grow.
function shiftTree(tree: Tree, q: number, n: number): Tree | null {
  const children: (Tree | TreeBuffer)[] = [];
  const positions: number[] = [];
  for (let i = 0; i < tree.children.length; i++) {
    const child = tree.children[i];
    const pos = tree.positions[i];
    if (pos + child.length <= q) {
      children.push(child);
      positions.push(pos);
    } else if (pos >= q) {
      children.push(child);
      positions.push(pos + n);
    } else {
      const moved = child instanceof TreeBuffer ? shiftBuffer(child, q - pos, n) : shiftTree(child, q - pos, n);
      if (!moved) return null;
      children.push(moved);
      positions.push(pos);
    }
  }
  return new Tree(tree.type, children, positions, tree.length + n, tree.propValues);
}

// The trees made by moving another one, and the tree each was moved from.
const moves = new WeakMap<Tree, Tree>();

export function noteMove(from: Tree, to: Tree): void {
  moves.set(to, from);
}

export const movedFrom = (tree: Tree): Tree | undefined => moves.get(tree);

// The paragraph that plain typing at `at` went into, as it is after the
// insertion (a tree placed at the paragraph's start), or null when the
// insertion is not plain typing or the tree cannot be moved.
export function shiftedParagraph(tree: Tree, doc: TextSource, at: number, text: string): { node: SyntaxNode; tree: Tree } | null {
  const para = plainTyping(tree, doc, at, text);
  if (!para) return null;
  const moved = shiftTree(para.toTree(), at - para.from, text.length);
  return moved ? { node: para, tree: moved } : null;
}
