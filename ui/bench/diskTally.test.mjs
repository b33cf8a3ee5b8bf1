// The disk fault run's comparison: each kind of fault a sync can leave on
// two disks and the server is counted where it was made, and agreeing
// copies count nothing.
import { describe, expect, it } from "vitest";
import { createExpectation, tallyDisks } from "./diskTally.mjs";

const SITUATIONS = ["move-note", "empty-note", "deletes", "offline-edit"];
const buf = (t) => Buffer.from(t, "utf8");

// Three copies holding the same files; `change` alters them per case.
function copiesOf(files, folders = []) {
  const one = () => ({ files: new Map(Object.entries(files).map(([p, t]) => [p, Buffer.isBuffer(t) ? t : buf(t)])), folders: new Set(folders), trash: [] });
  return { a: one(), b: one(), server: one() };
}

function world() {
  const x = createExpectation(SITUATIONS);
  const files = {
    "move-note/one.md": x.addNote("one", "move-note/one.md"),
    "empty-note/e.md": x.addNote("e", "empty-note/e.md"),
    "offline-edit/o.md": x.addNote("o", "offline-edit/o.md"),
  };
  return { x, files };
}

describe("tallyDisks", () => {
  it("counts nothing when every copy holds what was written", () => {
    const { x, files } = world();
    files["offline-edit/o.md"] = x.append("o", "a", files["offline-edit/o.md"]);
    x.moved("one", "move-note/moved/one.md");
    files["move-note/moved/one.md"] = files["move-note/one.md"];
    delete files["move-note/one.md"];
    x.emptied("e");
    files["empty-note/e.md"] = "";
    const { totals, bySituation } = tallyDisks(x, copiesOf(files, ["move-note", "move-note/moved"]));
    expect(totals).toEqual({ lost: 0, doubled: 0, divergent: 0, wrongfulTrash: 0 });
    expect(bySituation.size).toBe(0);
  });

  const cases = [
    {
      what: "a marker missing on one disk is lost there, and the path diverges",
      act: (x, f, c) => {
        const before = f["offline-edit/o.md"];
        const after = x.append("o", "b", before);
        for (const k of ["a", "server"]) c[k].files.set("offline-edit/o.md", buf(after));
        c.b.files.set("offline-edit/o.md", buf(before));
      },
      want: { situation: "offline-edit", lost: 1, doubled: 0, divergent: 1, wrongfulTrash: 0 },
    },
    {
      what: "a moved note back at its old path is doubled in every copy and the old path should not be",
      act: (x, f, c) => {
        x.moved("one", "move-note/two.md");
        for (const k of ["a", "b", "server"]) c[k].files.set("move-note/two.md", buf(f["move-note/one.md"]));
      },
      want: { situation: "move-note", lost: 0, doubled: 3, divergent: 1, wrongfulTrash: 0 },
    },
    {
      what: "a folder moved away but still present counts as doubled per copy",
      act: (x, f, c) => {
        x.movedFolder("move-note", "move-note-new");
        for (const k of ["a", "b", "server"]) {
          c[k].files.delete("move-note/one.md");
          c[k].files.set("move-note-new/one.md", buf(f["move-note/one.md"]));
          c[k].folders.add("move-note");
        }
      },
      want: { situation: "move-note", lost: 0, doubled: 3, divergent: 0, wrongfulTrash: 0 },
    },
    {
      what: "an emptied note refilled everywhere alike still diverges from what was written",
      act: (x) => x.emptied("e"),
      want: { situation: "empty-note", lost: 0, doubled: 0, divergent: 1, wrongfulTrash: 0 },
    },
    {
      what: "two markers run together by a merge are both found",
      act: (x, f, c) => {
        const ma = x.typed("o", "a").trim();
        const mb = x.typed("o", "b").trim();
        for (const k of ["a", "b", "server"]) c[k].files.set("offline-edit/o.md", buf(`${f["offline-edit/o.md"]}${ma}${mb}\n`));
      },
      want: null,
    },
    {
      what: "a trash entry without a delete is wrongful, one with a delete is not",
      act: (x, f, c) => {
        x.removed("one");
        for (const k of ["a", "b", "server"]) c[k].files.delete("move-note/one.md");
        c.a.trash.push("20260101T000000Z/move-note/one.md");
        c.b.trash.push("20260101T000000Z/offline-edit/o.md");
      },
      want: { situation: "offline-edit", lost: 0, doubled: 0, divergent: 0, wrongfulTrash: 1 },
    },
    {
      what: "an attachment under a mangled name is lost at its own and diverges at the other",
      act: (x, f, c) => {
        x.attachment("attachments/ñandú.pdf", buf("pdf"));
        c.a.files.set("attachments/ñandú.pdf", buf("pdf"));
        for (const k of ["b", "server"]) c[k].files.set("attachments/Ã±andÃº.pdf", buf("pdf"));
      },
      want: { situation: "attachments", lost: 1, doubled: 0, divergent: 2, wrongfulTrash: 0 },
    },
  ];

  it.each(cases)("$what", ({ act, want }) => {
    const { x, files } = world();
    const copies = copiesOf(files);
    act(x, files, copies);
    const { totals, bySituation } = tallyDisks(x, copies);
    if (want === null) {
      expect(totals).toEqual({ lost: 0, doubled: 0, divergent: 0, wrongfulTrash: 0 });
      return;
    }
    const { situation, ...counts } = want;
    const got = bySituation.get(situation);
    expect({ lost: got?.lost.length, doubled: got?.doubled.length, divergent: got?.divergent.length, wrongfulTrash: got?.wrongfulTrash.length }).toEqual(counts);
    expect(bySituation.size).toBe(1);
  });
});
