import { describe, expect, it } from "vitest";
import { boundedSnippet, LABEL_MAX, shortLabel, SNIPPET_MAX } from "./displayText";

const visibleText = (html: string) => html.replace(/<\/?mark>/g, "").replace(/&#?[a-z0-9]+;/gi, "x");

describe("labels fed by notes", () => {
  it.each([
    ["a short title is kept", "Weekly review", "Weekly review"],
    ["white-space runs become one space", `a${" ".repeat(1 << 20)}b`, "a b"],
    ["a long line is cut with an ellipsis", "w".repeat(10_000), `${"w".repeat(LABEL_MAX - 1)}…`],
  ])("%s", (_, text, label) => {
    expect(shortLabel(text)).toBe(label);
  });
});

describe("search snippets fed by notes", () => {
  it("keeps a short snippet as it came", () => {
    const s = "a &lt;b&gt; <mark>word</mark> c";
    expect(boundedSnippet(s)).toBe(s);
  });

  it("keeps a bounded stretch around the first mark, its marks balanced and no entity cut", () => {
    const long = `${"&lt;x&gt; ".repeat(5000)}<mark>found</mark>${" tail &amp;".repeat(5000)}`;
    const s = boundedSnippet(long);
    expect(visibleText(s).length).toBeLessThanOrEqual(SNIPPET_MAX + 2);
    expect(s).toContain("<mark>found</mark>");
    expect(s.startsWith("…") && s.endsWith("…")).toBe(true);
    expect(s.split("<mark>").length).toBe(s.split("</mark>").length);
    // every "&" still starts a whole entity
    expect(s.replace(/&(lt|gt|amp);/g, "")).not.toContain("&");
  });

  it("closes a mark the cut runs through, and takes no mark that opens after it", () => {
    const s = boundedSnippet(`<mark>${"m".repeat(SNIPPET_MAX * 2)}</mark> and <mark>later</mark>`);
    expect(s).toBe(`<mark>${"m".repeat(SNIPPET_MAX)}</mark>…`);
  });

  it("makes a megabyte of spaces one", () => {
    expect(boundedSnippet(`<mark>a</mark>${" ".repeat(1 << 20)}b`)).toBe("<mark>a</mark> b");
  });
});
