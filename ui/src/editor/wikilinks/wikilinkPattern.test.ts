import { Text } from "@codemirror/state";
import { describe, expect, it } from "vitest";
import { LONG_TEXT } from "../sizeBounds";
import { wikilinkPattern, wikilinkSpans, wikilinkSpansIn } from "./wikilinkPattern";

const byPattern = (text: string) => [...text.matchAll(wikilinkPattern)].map((m) => ({ from: m.index, to: m.index + m[0].length }));

describe("wikilink spans", () => {
  it.each([
    ["two links", "see [[A]] and [[B|b]]."],
    ["brackets inside a target", "[[a[[b]] then [[[c]]]"],
    ["an empty target", "[[]] [[]]] [[x]]"],
    ["a target broken by a line", "[[a\nb]] [[c]]"],
    ["unclosed runs", "[[[[[[ x ]] [[y] z]] [[w]]"],
    ["a single closing bracket", "[[a]b]] [[c]]"],
  ])("match the pattern: %s", (_, text) => {
    expect(wikilinkSpans(text, 0)).toEqual(byPattern(text));
  });

  it("leave out a line past the size bound and keep the lines around it", () => {
    const long = `[[hidden]] ${"x".repeat(LONG_TEXT)}`;
    const doc = Text.of(["[[a]]", long, "[[b]]"]);
    const spans = wikilinkSpansIn(doc, 0, doc.length).map((s) => doc.sliceString(s.from, s.to));
    expect(spans).toEqual(["[[a]]", "[[b]]"]);
    const atBound = Text.of([`[[kept]] ${"x".repeat(LONG_TEXT - 9)}`]);
    expect(wikilinkSpansIn(atBound, 0, atBound.length)).toHaveLength(1);
  });
});
