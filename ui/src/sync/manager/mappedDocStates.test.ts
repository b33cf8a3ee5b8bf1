import { describe, expect, it } from "vitest";
import { mappedDocStates } from "./mappedDocStates";

describe("mappedDocStates", () => {
  const pushed = new Set(["a", "c"]);
  const isPushed = (id: string) => pushed.has(id);

  it("gives each newly mapped note the state the registry holds, once", () => {
    const stated = new Set<string>();
    expect(mappedDocStates(["a", "b", "c"], stated, isPushed, null)).toEqual({ a: "synced", b: "queued", c: "synced" });
    // a later publication leaves what the runs reported since alone
    expect(mappedDocStates(["a", "b", "c", "d"], stated, isPushed, null)).toEqual({ d: "queued" });
  });

  it.each([
    ["the open note, whose session reports it", ["a", "b"], "a", { b: "queued" }],
    ["nothing when the map is empty", [], null, {}],
  ])("leaves out %s", (_, mapped, open, expected) => {
    expect(mappedDocStates(mapped, new Set(), isPushed, open)).toEqual(expected);
  });

  it("states a note again once it left the map and came back", () => {
    const stated = new Set<string>();
    mappedDocStates(["a", "b"], stated, isPushed, null);
    expect(mappedDocStates(["b"], stated, isPushed, null)).toEqual({});
    expect(mappedDocStates(["a", "b"], stated, isPushed, null)).toEqual({ a: "synced" });
  });
});
