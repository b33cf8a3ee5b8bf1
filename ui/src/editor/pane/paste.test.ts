// @vitest-environment happy-dom
import { describe, expect, it } from "vitest";
import { decidePaste, htmlFence } from "./paste";

const base = { hasImage: false, canSaveImages: true, plain: "", html: "", selection: "" };

describe("decidePaste", () => {
  it.each([
    ["an image with a store", { hasImage: true }, { kind: "image" }],
    ["an image without a store falls through", { hasImage: true, canSaveImages: false, plain: "x" }, { kind: "default" }],
    ["a URL over a selection", { plain: " https://e.x/a ", selection: "site" }, { kind: "insert", text: "[site](https://e.x/a)" }],
    ["a mailto over a selection", { plain: "MAILTO:a@b.c", selection: "me" }, { kind: "insert", text: "[me](MAILTO:a@b.c)" }],
    ["a URL without a selection", { plain: "https://e.x" }, { kind: "default" }],
    ["a div typed as text", { plain: "<div>hi</div>" }, { kind: "insert", text: "```html\n<div>hi</div>\n```" }],
    ["a doctype", { plain: "<!DOCTYPE html><p>x</p>" }, { kind: "insert", text: "```html\n<!DOCTYPE html><p>x</p>\n```" }],
    ["a lone angle bracket is not HTML", { plain: "<3 you" }, { kind: "default" }],
    ["rich HTML becomes markdown", { plain: "Title", html: "<h1>Title</h1>" }, { kind: "insert", text: "# Title" }],
    ["rich HTML equal to the plain text goes to the default paste", { plain: " hello ", html: "<span>hello</span>" }, { kind: "default" }],
    ["blank HTML", { plain: "x", html: "  " }, { kind: "default" }],
  ])("%s", (_name, input, decision) => {
    expect(decidePaste({ ...base, ...input })).toEqual(decision);
  });

  it.each([
    ["no backticks", "<b>x</b>", "```"],
    ["two backticks do not count", "<i>``</i>", "```"],
    ["a run of four", "<pre>````</pre>", "`````"],
    ["the longest run wins", "``` and `````", "``````"],
  ])("fence with %s", (_name, text, fence) => {
    expect(htmlFence(text)).toBe(`${fence}html\n${text}\n${fence}`);
  });
});
