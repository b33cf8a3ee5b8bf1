import { describe, expect, it } from "vitest";
import { failureText, runAccessSteps, type AccessCalls } from "./accessChange";
import { modeChangeSteps } from "./accessModel";

type Rec = { id: string; resourceType: string; resourceId: string; principalType: string; principalId: string; permission: string };

// A share store that fails the calls it is told to, by their order.
function fakeServer(initial: Rec[], failAt: { create?: number[]; revoke?: number[] } = {}) {
  const records = new Map(initial.map((r) => [r.id, r]));
  let creates = 0;
  let revokes = 0;
  let next = 0;
  const calls: AccessCalls = {
    async create(f) {
      if (failAt.create?.includes(creates++)) throw new Error("Shares are paused");
      const rec = { id: `new-${next++}`, principalId: "", principalType: "user", ...f } as Rec;
      records.set(rec.id, rec);
      return rec;
    },
    async revoke(id) {
      if (failAt.revoke?.includes(revokes++)) throw new Error("Shares are paused");
      records.delete(id);
    },
  };
  const held = () => [...records.values()].map((r) => `${r.principalType}:${r.principalId}:${r.permission}`).sort();
  return { calls, held };
}

const deny: Rec = { id: "deny", resourceType: "folder", resourceId: "f1", principalType: "org", principalId: "", permission: "denied" };
const lock: Rec = { ...deny, id: "lock", permission: "locked" };
const item = { kind: "folder" as const, id: "f1" };

describe("an access change", () => {
  it("done: the item holds the new set only", async () => {
    const srv = fakeServer([deny, lock]);
    expect(await runAccessSteps(modeChangeSteps(item, [deny, lock], "open", "open"), srv.calls)).toEqual({ ok: true });
    expect(srv.held()).toEqual(["org::edit"]);
  });

  it.each<[string, { create?: number[]; revoke?: number[] }, boolean]>([
    ["the create fails: nothing was removed", { create: [0] }, false],
    ["the first removal fails: the new share goes again", { revoke: [0] }, true],
    ["the second removal fails: the removed deny comes back and the new share goes", { revoke: [1] }, true],
  ])("%s; the item keeps its private deny and lock", async (_, failAt, undid) => {
    const srv = fakeServer([deny, lock], failAt);
    const before = srv.held();
    const outcome = await runAccessSteps(modeChangeSteps(item, [deny, lock], "open", "open"), srv.calls);
    expect(outcome).toMatchObject({ ok: false, restored: true, undid });
    expect(srv.held()).toEqual(before);
  });

  it("says whether the earlier access was put back", async () => {
    const putBack = await runAccessSteps(modeChangeSteps(item, [deny, lock], "open", "open"), fakeServer([deny, lock], { revoke: [1] }).calls);
    const notBack = await runAccessSteps(modeChangeSteps(item, [deny, lock], "open", "open"), fakeServer([deny, lock], { revoke: [1, 2] }).calls);
    const untouched = await runAccessSteps(modeChangeSteps(item, [deny], "open", "open"), fakeServer([deny], { create: [0] }).calls);
    if (putBack.ok || notBack.ok || untouched.ok) throw new Error("each should fail");
    expect(failureText(putBack, "Shares are paused")).toBe("Shares are paused The earlier access was put back.");
    expect(notBack.restored).toBe(false);
    expect(failureText(notBack, "Shares are paused")).toContain("could not all be put back");
    expect(failureText(untouched, "Shares are paused")).toBe("Shares are paused");
  });
});
