import { describe, expect, it } from "vitest";
import { OwnWrites } from "./ownWrites";

describe("telling the watcher's echo of a write from another program's edit", () => {
  // each step: the program wrote a text, or a report found the file holding one
  type Step = { wrote: string } | { found: string; echo: boolean };
  it.each<[string, Step[]]>([
    ["the text just written", [{ wrote: "a" }, { found: "a", echo: true }]],
    ["the same write reported twice", [{ wrote: "a" }, { found: "a", echo: true }, { found: "a", echo: true }]],
    ["another program's text", [{ wrote: "a" }, { found: "b", echo: false }]],
    // the document took that edit in: the old text back is a change again
    ["the written text back after another program's edit", [{ wrote: "a" }, { found: "b", echo: false }, { found: "a", echo: false }]],
    ["the newest of two writes", [{ wrote: "a" }, { wrote: "b" }, { found: "b", echo: true }]],
    // a placeholder filled with the arriving text, then emptied by the user
    ["a text written before the newest one", [{ wrote: "" }, { wrote: "text" }, { found: "", echo: false }]],
  ])("%s", (_, steps) => {
    const own = new OwnWrites();
    for (const step of steps) {
      if ("wrote" in step) own.wrote("n.md", step.wrote);
      else expect([step.found, own.isEcho("n.md", step.found)]).toEqual([step.found, step.echo]);
    }
  });

  it("knows nothing of a path it never wrote or has forgotten", () => {
    const own = new OwnWrites();
    own.wrote("a.md", "x");
    expect([own.mayEcho("a.md"), own.mayEcho("b.md")]).toEqual([true, false]);
    own.forget("a.md");
    expect(own.mayEcho("a.md")).toBe(false);
  });
});
