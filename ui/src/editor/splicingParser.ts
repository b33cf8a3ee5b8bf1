// A markdown parse that costs what an edit touches, not what the note holds.
// The stock incremental parse reuses the old tree's blocks but still walks
// and rebalances every top-level block of the note, and looks through all of
// them again for embedded HTML, on every keystroke. This parser takes the old
// tree apart at block boundaries around the edit instead: the blocks before
// and after are kept as they are, and a window of a few blocks around the
// edit is parsed on its own. Markdown's block structure is decided line by
// line from the top, so a window that starts at a top-level block and ends
// with a block the old tree also had, of the same kind and extent at the
// same place, parses as it would in the whole note; when the window does not
// end like that (a fence opened, a list grown into what follows), the stock
// parse runs.
// Plain words typed into a paragraph need no parse at all: the last tree is
// moved past them (see proseTyping).
import { NodeProp, NodeType, Parser, Tree, TreeBuffer, type Input, type PartialParse, type SyntaxNode, type TreeFragment } from "@lezer/common";
import { insertionIn, noteMove, shiftedParagraph, type TextSource } from "./proseTyping";

// blocks kept in the window on each side of the edit
const CONTEXT_BLOCKS = 1;
// a longer window is left to the stock parse, which can stop at the viewport
const MAX_WINDOW = 20_000;
// a kept side with more pieces than this is rebalanced
const MAX_PIECES = 32;

interface Pieces {
  children: (Tree | TreeBuffer)[];
  positions: number[];
}

// The children of `tree` (placed at `base`) that lie wholly inside [from, to),
// going into the anonymous nodes that cross a boundary; false when a named
// node crosses one (the boundary is not between blocks).
function collect(tree: Tree, base: number, from: number, to: number, out: Pieces): boolean {
  for (let i = 0; i < tree.children.length; i++) {
    const child = tree.children[i];
    const start = base + tree.positions[i];
    const end = start + child.length;
    if (end <= from || start >= to) continue;
    if (start >= from && end <= to) {
      out.children.push(child);
      out.positions.push(start);
    } else if (child instanceof Tree && child.type.isAnonymous) {
      if (!collect(child, start, from, to, out)) return false;
    } else {
      return false;
    }
  }
  return true;
}

// The pieces as one anonymous node placed at `shift` past the old positions.
// An anonymous piece gives its children instead: a side kept whole key after
// key would otherwise sink one level deeper every time.
function group(kept: Pieces, shift: number): { tree: Tree; at: number } | null {
  const pieces: Pieces = { children: [], positions: [] };
  kept.children.forEach((child, i) => {
    if (child instanceof Tree && child.type.isAnonymous && child.children.length) {
      child.children.forEach((c, j) => {
        pieces.children.push(c);
        pieces.positions.push(kept.positions[i] + child.positions[j]);
      });
    } else {
      pieces.children.push(child);
      pieces.positions.push(kept.positions[i]);
    }
  });
  if (!pieces.children.length) return null;
  const at = pieces.positions[0];
  const last = pieces.children.length - 1;
  const length = pieces.positions[last] + pieces.children[last].length - at;
  let tree = new Tree(NodeType.none, pieces.children, pieces.positions.map((p) => p - at), length);
  if (pieces.children.length > MAX_PIECES) tree = tree.balance();
  return { tree, at: at + shift };
}

// The one edited stretch the fragments leave out of an old complete tree:
// [from, toOld) in the old document, [from, toNew) in the new one.
interface Edit {
  tree: Tree;
  from: number;
  toOld: number;
  toNew: number;
}

// Fragments closer to an edit than a few hundred characters are dropped, so
// an edit near the note's start or end leaves only the fragment on its other side.
function editOf(input: Input, fragments: readonly TreeFragment[], ranges: readonly { from: number; to: number }[]): Edit | null {
  if (ranges.length !== 1 || ranges[0].from !== 0 || ranges[0].to !== input.length || !fragments.length) return null;
  const first = fragments[0];
  const last = fragments[fragments.length - 1];
  const prefix = first.from === 0 && first.offset === 0 ? first : null;
  const suffix = last.to === input.length && last !== prefix ? last : null;
  if (fragments.length > (prefix ? 1 : 0) + (suffix ? 1 : 0)) return null;
  if (prefix && suffix && prefix.tree !== suffix.tree) return null;
  // what follows the edit is parsed anew in any case
  if (prefix && !suffix) {
    if (prefix.to > input.length || prefix.tree.length < prefix.to) return null;
    return { tree: prefix.tree, from: prefix.to, toOld: prefix.tree.length, toNew: input.length };
  }
  if (!suffix) return null;
  // the old tree must cover the old document whole
  if (suffix.tree.length !== suffix.to + suffix.offset) return null;
  return { tree: suffix.tree, from: prefix ? prefix.to : 0, toOld: suffix.from + suffix.offset, toNew: suffix.from };
}

function lineStart(input: Input, pos: number): number {
  const line = input.read(Math.max(0, pos - 200), pos);
  const newline = line.lastIndexOf("\n");
  return newline < 0 ? (pos <= 200 ? 0 : -1) : pos - line.length + newline + 1;
}

function sameBlock(a: SyntaxNode, b: SyntaxNode, shift: number): boolean {
  return a.type === b.type && a.from + shift === b.from && a.to + shift === b.to;
}

// The end of the line that holds `pos`, or -1 when it lies too far ahead.
function lineEnd(input: Input, pos: number): number {
  const ahead = input.read(pos, Math.min(input.length, pos + 400));
  const newline = ahead.indexOf("\n");
  if (newline >= 0) return pos + newline;
  return pos + ahead.length === input.length ? input.length : -1;
}

const BLANK = /^[ \t]*$/;

// Whether the line before the one starting at `start` is blank, or there is none.
function blankBefore(input: Input, start: number): boolean {
  if (start === 0) return true;
  const from = lineStart(input, start - 1);
  return from >= 0 && BLANK.test(input.read(from, start - 1));
}

// Whether the line after the one ending at `end` is blank, or there is none.
function blankAfter(input: Input, end: number): boolean {
  if (end >= input.length) return true;
  const to = lineEnd(input, end + 1);
  return to >= 0 && BLANK.test(input.read(end + 1, to));
}

const LEAF_BLOCK = /^(Paragraph|ATXHeading\d)$/;

// The window of an edit inside one paragraph or heading between blank
// lines: that block's lines alone. What comes before a blank line cannot
// change how the block starts (the edit leaves its start and indentation
// as they were), and a paragraph or heading that ends before a blank line,
// where it ended before, leaves everything after it as it was; so the
// block parsed alone must come out as one block of its kind over the same
// lines. Null when the edit is not of that kind.
function leafWindow(input: Input, edit: Edit): { start: number; endOld: number; anchor: SyntaxNode } | null {
  const { tree, from, toOld, toNew } = edit;
  const block = tree.topNode.childBefore(from);
  if (!block || !LEAF_BLOCK.test(block.name) || block.from >= from || block.to < toOld) return null;
  const start = lineStart(input, block.from);
  const endNew = lineEnd(input, block.to + toNew - toOld);
  if (start < 0 || endNew < 0 || !blankBefore(input, start) || !blankAfter(input, endNew)) return null;
  return { start, endOld: endNew - (toNew - toOld), anchor: block };
}

// The new tree, or null when the edit cannot be parsed apart from the rest.
export function spliceParse(inner: Parser, input: Input, edit: Edit): Tree | null {
  const { tree, from, toOld, toNew } = edit;
  const shift = toNew - toOld;
  const leaf = leafWindow(input, edit);
  if (leaf) {
    const window = inner.parse(input.read(leaf.start, leaf.endOld + shift));
    const only = window.topNode.firstChild;
    // one block of the same kind, from the same place to where it ended before
    const { anchor, start } = leaf;
    if (window.type === tree.type && only && !only.nextSibling && only.type === anchor.type && only.from === anchor.from - start && only.to === anchor.to + shift - start) {
      const spliced = assemble(tree, input, window, start, leaf.endOld, shift);
      if (spliced) return spliced;
    }
  }
  const top = tree.topNode;
  let before: SyntaxNode | null = top.childBefore(from);
  for (let i = 0; before && i < CONTEXT_BLOCKS; i++) before = before.prevSibling ?? before;
  // from the line's start: an indented block's node starts after its indentation
  const start = before ? lineStart(input, before.from) : 0;
  let after: SyntaxNode | null = top.childAfter(toOld);
  // the first block wholly after the edit
  while (after && after.from <= toOld) after = after.nextSibling;
  // the window's last block, whose extent must come out as before
  const anchor = after;
  const endOld = anchor ? anchor.to : tree.length;
  const endNew = endOld + shift;
  if (start < 0 || start > from || endOld < toOld || endNew - start > MAX_WINDOW) return null;

  const window = inner.parse(input.read(start, endNew));
  if (window.type !== tree.type) return null;
  if (anchor) {
    const last = window.topNode.lastChild;
    if (!last || !sameBlock(anchor, last, shift - start)) return null;
    if (last.to !== endNew - start) return null;
  }
  return assemble(tree, input, window, start, endOld, shift);
}

// The old tree's blocks before `start` and from `endOld` on (moved by
// `shift`), with the window's between them; null when a block crosses either edge.
function assemble(tree: Tree, input: Input, window: Tree, start: number, endOld: number, shift: number): Tree | null {
  const left: Pieces = { children: [], positions: [] };
  const right: Pieces = { children: [], positions: [] };
  if (!collect(tree, 0, 0, start, left) || !collect(tree, 0, endOld, tree.length, right)) return null;

  const children: (Tree | TreeBuffer)[] = [];
  const positions: number[] = [];
  const leftGroup = group(left, 0);
  if (leftGroup) children.push(leftGroup.tree), positions.push(leftGroup.at);
  children.push(new Tree(NodeType.none, window.children, window.positions, window.length));
  positions.push(start);
  const rightGroup = group(right, shift);
  if (rightGroup) children.push(rightGroup.tree), positions.push(rightGroup.at);
  const hash = tree.prop(NodeProp.contextHash);
  return new Tree(tree.type, children, positions, input.length, hash === undefined ? undefined : [[NodeProp.contextHash, hash]]);
}

// Plain typing into a paragraph (see proseTyping): the old tree moved, with
// no parse. `last` is the parse it moves, of the text `doc`.
function typedTree(input: Input, doc: TextSource, last: Parsed, edit: Edit | null): Tree | null {
  const { tree } = last;
  const region = edit ?? (input.length <= WHOLE_DIFF_MAX && last.doc.length <= WHOLE_DIFF_MAX ? { tree, from: 0, toOld: last.doc.length, toNew: input.length } : null);
  if (!region || region.tree !== tree) return null;
  const insertion = insertionIn(last.doc, doc, region.from, region.toOld, region.toNew);
  if (!insertion) return null;
  const typed = shiftedParagraph(tree, doc, insertion.at, insertion.text);
  if (!typed) return null;
  const shift = insertion.text.length;
  const start = lineStart(input, typed.node.from);
  const endNew = lineEnd(input, typed.node.to + shift);
  if (start < 0 || endNew < 0) return null;
  const window = new Tree(NodeType.none, [typed.tree], [typed.node.from - start], endNew - start);
  const moved = assemble(tree, input, window, start, endNew - shift, shift);
  if (moved) noteMove(tree, moved);
  return moved;
}

// Without fragments to bound an edit (a short note has none), texts up to
// this long are compared whole.
const WHOLE_DIFF_MAX = 4096;

interface Parsed {
  tree: Tree;
  doc: TextSource;
}

// The editor's input gives the document it reads (a string input does not).
function docOf(input: Input): TextSource | null {
  const doc = (input as { doc?: Partial<TextSource> }).doc;
  return doc && typeof doc.sliceString === "function" && doc.length === input.length ? (doc as TextSource) : null;
}

const whole = (ranges: readonly { from: number; to: number }[], input: Input) => ranges.length === 1 && ranges[0].from === 0 && ranges[0].to === input.length;

class Splicing extends Parser {
  // the last whole parse this parser gave, and the text it parsed
  private last: Parsed | null = null;

  constructor(readonly inner: Parser) {
    super();
  }

  private keep(tree: Tree, doc: TextSource | null): Tree {
    this.last = doc && tree.length === doc.length ? { tree, doc } : null;
    return tree;
  }

  createParse(input: Input, fragments: readonly TreeFragment[], ranges: readonly { from: number; to: number }[]): PartialParse {
    const doc = docOf(input);
    const edit = editOf(input, fragments, ranges);
    const typed = doc && this.last && whole(ranges, input) ? typedTree(input, doc, this.last, edit) : null;
    const spliced = typed ?? (edit ? spliceParse(this.inner, input, edit) : null);
    if (!spliced) {
      const parse = this.inner.startParse(input, fragments, ranges);
      if (!doc || !whole(ranges, input)) return parse;
      return {
        get parsedPos() {
          return parse.parsedPos;
        },
        get stoppedAt() {
          return parse.stoppedAt;
        },
        stopAt: (pos) => parse.stopAt(pos),
        advance: () => {
          const tree = parse.advance();
          return tree && this.keep(tree, parse.stoppedAt === null ? doc : null);
        },
      };
    }
    this.keep(spliced, doc);
    return {
      parsedPos: input.length,
      stoppedAt: null,
      stopAt() {},
      advance: () => spliced,
    };
  }
}

export function splicingParser(inner: Parser): Parser {
  return new Splicing(inner);
}
