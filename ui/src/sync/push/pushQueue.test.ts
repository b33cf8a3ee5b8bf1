// @vitest-environment node
import { describe, expect, it } from "vitest";
import { buildPushQueue, canSkipConnection, type QueueRules } from "./pushQueue";

const notes = ["a", "b", "c", "d", "e"].map((id) => ({ docId: id, relPath: `${id}.md` }));
const among = (...ids: string[]) => (id: string) => ids.includes(id);

describe("buildPushQueue", () => {
  it.each<[string, Omit<QueueRules, "isPushed"> & { pushed: string[] }, string[], string[]]>([
    ["nothing pushed: all, in the given order", { pushed: [] }, ["a", "b", "c", "d", "e"], []],
    ["all pushed: none, all in step", { pushed: ["a", "b", "c", "d", "e"] }, [], ["a", "b", "c", "d", "e"]],
    ["the unpushed and those included", { pushed: ["a", "b", "c"], include: among("b") }, ["b", "d", "e"], ["a", "c"]],
    ["force takes pushed notes too", { pushed: ["a", "b"], force: true }, ["a", "b", "c", "d", "e"], []],
    ["skip wins over force and include", { pushed: ["a"], force: true, include: among("b"), skip: among("a", "b") }, ["c", "d", "e"], ["a"]],
    ["priority first, each group in the given order", { pushed: [], priority: among("d", "b") }, ["b", "d", "a", "c", "e"], []],
    ["priority of a note not queued changes nothing", { pushed: ["d"], priority: among("d", "e") }, ["e", "a", "b", "c"], ["d"]],
    ["a skipped unpushed note is neither queued nor in step", { pushed: [], skip: among("c") }, ["a", "b", "d", "e"], []],
  ])("%s", (_name, { pushed, ...rules }, queued, inStep) => {
    const q = buildPushQueue(notes, { ...rules, isPushed: among(...pushed) });
    expect(q.queue.map((n) => n.docId)).toEqual(queued);
    expect(q.inStep.map((n) => n.docId)).toEqual(inStep);
  });
});

describe("canSkipConnection", () => {
  // only a pushed note that its file left unchanged, named by neither
  // `include` nor `mustConnect`, stays without a session
  it.each([
    [{ changed: false, pushed: true, included: false, mustConnect: false }, true],
    [{ changed: true, pushed: true, included: false, mustConnect: false }, false],
    [{ changed: false, pushed: false, included: false, mustConnect: false }, false],
    [{ changed: false, pushed: true, included: true, mustConnect: false }, false],
    [{ changed: false, pushed: true, included: false, mustConnect: true }, false],
  ])("%o → %s", (facts, skip) => {
    expect(canSkipConnection(facts)).toBe(skip);
  });
});
