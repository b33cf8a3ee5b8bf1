// @vitest-environment node
import { describe, expect, it } from "vitest";
import type { NoteRecord } from "../../server/records";
import { NoteMetaMemo } from "./noteMetaMemo";

type Listed = { docId: string; record: NoteRecord };
const note = (docId: string, edit: { at: string; by?: string; name?: string } | null): Listed => ({
  docId,
  record: { id: docId, relPath: `${docId}.md`, ...(edit ? { lastEditedAt: edit.at, lastEditedBy: edit.by ?? "u1", lastEditedByName: edit.name ?? "Ana" } : {}) } as NoteRecord,
});
const listing = (): Listed[] => [note("a", { at: "2026-01-01T10:00:00Z" }), note("b", { at: "2026-01-02T10:00:00Z" }), note("c", null)];

describe("who edited each note last", () => {
  it("is published once for a listing that does not change", () => {
    const memo = new NoteMetaMemo();
    expect(memo.next(listing())).toEqual({
      a: { userId: "u1", name: "Ana", at: "2026-01-01T10:00:00Z" },
      b: { userId: "u1", name: "Ana", at: "2026-01-02T10:00:00Z" },
    });
    expect(memo.next(listing())).toBeNull();
  });

  it.each<[string, (l: Listed[]) => Listed[]]>([
    ["a newer edit", (l) => [note("a", { at: "2026-01-03T10:00:00Z" }), ...l.slice(1)]],
    ["another editor", (l) => [note("a", { at: "2026-01-01T10:00:00Z", by: "u2" }), ...l.slice(1)]],
    ["the editor's name", (l) => [note("a", { at: "2026-01-01T10:00:00Z", name: "Bo" }), ...l.slice(1)]],
    ["a note gone", (l) => l.slice(1)],
    ["a note that loses its edit", (l) => [note("a", null), ...l.slice(1)]],
    ["a note edited for the first time", (l) => [...l.slice(0, 2), note("c", { at: "2026-01-04T10:00:00Z" })]],
    ["a new note", (l) => [...l, note("d", { at: "2026-01-05T10:00:00Z" })]],
    ["a note listed twice in place of another", (l) => [l[0], l[0], l[2]]],
  ])("is published again after %s", (_, change) => {
    const memo = new NoteMetaMemo();
    memo.next(listing());
    const changed = change(listing());
    const fresh = new NoteMetaMemo().next(changed);
    expect(memo.next(changed)).toEqual(fresh);
  });

  it("is published again once forgotten", () => {
    const memo = new NoteMetaMemo();
    const first = memo.next(listing());
    memo.forget();
    expect(memo.next(listing())).toEqual(first);
  });
});
