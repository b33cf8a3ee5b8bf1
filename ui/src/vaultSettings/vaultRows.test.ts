import { describe, expect, it } from "vitest";
import { orgRows } from "./vaultRows";

const ORGS = [
  { id: "a", name: "Alpha" },
  { id: "b", name: "Beta" },
  { id: "c", name: "Gamma" },
];
const BOUND = { a: "/vaults/alpha", b: "/vaults/team/beta-2/" };

describe("the Vaults tab's account rows", () => {
  it("put the active vault first, name each bound folder by its last segment and mark the open one", () => {
    const rows = orgRows(ORGS, "b", BOUND, "/vaults/team/beta-2/", "owner");
    expect(rows.map((r) => [r.org.id, r.folderName, r.current])).toEqual([
      ["b", "beta-2", true],
      ["a", "alpha", false],
      ["c", null, false],
    ]);
  });

  it.each([
    ["owner", ["b", "a", "c"]],
    ["admin", ["a", "c"]],
    ["member", ["a", "c"]],
    [null, ["a", "c"]],
  ])("Delete on the active vault only for its owner (my role %s)", (role, want) => {
    const rows = orgRows(ORGS, "b", BOUND, null, role);
    expect(rows.filter((r) => r.deletable).map((r) => r.org.id)).toEqual(want);
  });

  it("without an active vault every row may be deleted and none is current", () => {
    const rows = orgRows(ORGS, null, {}, null, null);
    expect(rows.map((r) => [r.org.id, r.deletable, r.current])).toEqual([
      ["a", true, false],
      ["b", true, false],
      ["c", true, false],
    ]);
  });
});
