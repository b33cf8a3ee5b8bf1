// @vitest-environment happy-dom
import { describe, expect, it } from "vitest";
import { parseTable } from "./parseTable";
import { TableWidget } from "./widgets";

describe("parseTable", () => {
  it.each([
    [
      "header, delimiter and rows",
      "| A | B |\n| --- | :-: |\n| 1 | 2 |\n| 3 | 4 |",
      { header: ["A", "B"], rows: [["1", "2"], ["3", "4"]] },
    ],
    ["without outer pipes", "A | B\n--- | ---\n1 | 2", { header: ["A", "B"], rows: [["1", "2"]] }],
    ["no delimiter in the second line: no header", "| a | b |\n| c | d |", { header: null, rows: [["a", "b"], ["c", "d"]] }],
    ["blank lines and indentation are dropped", "  | A |\n\n  |---|\n   | 1 |  ", { header: ["A"], rows: [["1"]] }],
    ["a delimiter row further down is not shown", "| A |\n|---|\n| 1 |\n|---|\n| 2 |", { header: ["A"], rows: [["1"], ["2"]] }],
    ["header alone", "| A |\n| - |", { header: ["A"], rows: [] }],
    ["empty cells stay", "|  |  |\n| --- | --- |\n|  | x |", { header: ["", ""], rows: [["", "x"]] }],
    ["a cell with an emoji", "| 😀 | b |", { header: null, rows: [["😀", "b"]] }],
  ])("%s", (_, source, want) => {
    expect(parseTable(source)).toEqual(want);
  });

  // Tables written from pasted HTML escape the pipes inside cells.
  it.each([
    ["an escaped pipe inside a cell", "| a \\| b | c |\n| --- | --- |\n| x\\|y | z |", { header: ["a | b", "c"], rows: [["x|y", "z"]] }],
    ["an escaped pipe at the end of the row stays in its cell", "| a | b \\|", { header: null, rows: [["a", "b |"]] }],
    ["a backslash before an escaped pipe", "| x\\\\|y |", { header: null, rows: [["x\\|y"]] }],
  ])("%s", (_, source, want) => {
    expect(parseTable(source)).toEqual(want);
  });
});

describe("TableWidget", () => {
  it("builds thead and tbody with cell divs of plain text", () => {
    const dom = new TableWidget("| *A* | B |\n|---|---|\n| 1 | 2 |").toDOM();
    expect(dom.className).toBe("cm-md-table");
    expect(dom.querySelector("table > thead > tr")!.children.length).toBe(2);
    expect(dom.querySelector("th > div.cm-md-cell")!.textContent).toBe("*A*");
    expect([...dom.querySelectorAll("tbody td .cm-md-cell")].map((c) => c.textContent)).toEqual(["1", "2"]);
  });

  it("adds no tbody without body rows, and no thead without a header", () => {
    expect(new TableWidget("| A |\n|---|").toDOM().querySelector("tbody")).toBeNull();
    const plain = new TableWidget("| a |\n| b |").toDOM();
    expect(plain.querySelector("thead, tbody")).toBeNull();
    expect(plain.querySelectorAll("table > tr").length).toBe(2);
  });

  it("is equal by its source", () => {
    expect(new TableWidget("| a |").eq(new TableWidget("| a |"))).toBe(true);
    expect(new TableWidget("| a |").eq(new TableWidget("| b |"))).toBe(false);
  });
});

describe("tables written from pasted HTML read back with the same cells", async () => {
  const { htmlToMarkdown } = await import("../pane/htmlToMarkdown");
  it("pipes inside cells", () => {
    const md = htmlToMarkdown(
      "<table><tr><th>a|b</th><th>c</th></tr><tr><td>x | y</td><td>back\\|slash</td></tr></table>",
    );
    expect(parseTable(md)).toEqual({ header: ["a|b", "c"], rows: [["x | y", "back\\|slash"]] });
  });
});
