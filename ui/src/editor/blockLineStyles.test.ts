// @vitest-environment happy-dom
import { ensureSyntaxTree, syntaxTree } from "@codemirror/language";
import { EditorState } from "@codemirror/state";
import { EditorView, ViewPlugin } from "@codemirror/view";
import { afterEach, describe, expect, it } from "vitest";
import { drawnClasses } from "../testkit/drawnClasses";
import { seededRandom } from "../testkit/seededRandom";
import { blockLineStyles, lineClasses } from "./blockLineStyles";
import { markdownMode } from "./markdownMode";

const NOTE = [
  "A paragraph, then a quote:",
  "",
  "> quoted prose",
  "> on two lines",
  "",
  "```js",
  "let x = 1;",
  "```",
  "",
  "---",
  "",
  "    indented code",
  "",
  "Last words here",
].join("\n");

let view: EditorView | null = null;
afterEach(() => {
  view?.destroy();
  view = null;
});

// The line classes the plugin shows, by line start.
function shown(v: EditorView): string[] {
  return drawnClasses(v)
    .map(({ from, cls }) => `${from} ${cls}`)
    .sort();
}

const fresh = (v: EditorView) => [...lineClasses(v)].map(([from, set]) => `${from} ${[...set].join(" ")}`).sort();

describe("line classes while members type", () => {
  // Keys land at a caret the first member moves about, mostly in prose and
  // quotes, while the editor's own caret stays on the first line (so most
  // edits arrive on lines it is not on, as another member's do).
  const KEYS = ["x", "y", " ", "word", "\n", "> ", "```", "---", "    ", "*"];
  it.each([1, 2, 3])("are what a fresh reading of the tree gives (seed %i)", (seed) => {
    const random = seededRandom(seed);
    const state = EditorState.create({ doc: NOTE, extensions: [markdownMode(), blockLineStyles(), ViewPlugin.define(() => ({}))] });
    ensureSyntaxTree(state, state.doc.length, 10_000);
    view = new EditorView({ state: state.update({}).state, parent: document.body });
    let at = NOTE.indexOf("prose") + 2;
    for (let step = 0; step < 150; step++) {
      const len = view.state.doc.length;
      if (random() < 0.15) at = Math.floor(random() * (len + 1));
      at = Math.min(at, len);
      if (random() < 0.15 && at > 0) {
        view.dispatch({ changes: { from: at - 1, to: at } });
        at--;
      } else {
        const key = random() < 0.7 ? KEYS[Math.floor(random() * 4)] : KEYS[Math.floor(random() * KEYS.length)];
        view.dispatch({ changes: { from: at, insert: key } });
        at += key.length;
      }
      if (syntaxTree(view.state).length < view.state.doc.length) {
        ensureSyntaxTree(view.state, view.state.doc.length, 10_000);
        view.dispatch({});
      }
      expect(shown(view), `step ${step}`).toEqual(fresh(view));
    }
  });
});
