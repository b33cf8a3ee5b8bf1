// @vitest-environment node
import { describe, expect, it } from "vitest";
import { attachmentEntryOf, attachmentMimeType, diffAttachments, isAttachmentPath, keptCopyPath, serverBlobOf, type AttachmentDiff, type ServerBlob } from "./attachmentDiff";
import { attachmentPathRefusal } from "./attachmentPathRefusal";

const file = (relPath: string, sha256: string) => ({ relPath, size: 1, sha256 });
const blob = (id: string, relPath: string, sha256: string): ServerBlob => ({ id, relPath, sha256 });

describe("the attachment path test", () => {
  it.each([
    ["attachments/a.png", true],
    ["attachments/sub/a.png", true],
    ["attachments\\a.png", true],
    ["attachments", false],
    ["attachments/", false],
    ["", false],
    ["images/x.png", false],
    ["Attachments/x.png", false],
    ["attachments/../x.png", false],
    ["attachments/./x.png", false],
    ["attachments//x.png", false],
    ["attachments/.cache/x.png", false],
    ["attachments/.x.png", false],
    ["attachments\\..\\x.png", false],
  ])("%j -> %s", (path, ok) => {
    expect(isAttachmentPath(path)).toBe(ok);
  });
});

describe("the MIME type", () => {
  it.each([
    ["attachments/report.PDF", "application/pdf"],
    ["attachments/notes.xyz", "application/octet-stream"],
    ["attachments/p.jfif", "image/jpeg"],
    ["attachments/scan.TIF", "image/tiff"],
    ["attachments/i.svg", "image/svg+xml"],
    ["attachments/a.tar.gz", "application/octet-stream"],
    ["attachments/odd.constructor", "application/octet-stream"],
    ["attachments/v.mov", "video/quicktime"],
    // without a "." the path is looked up whole
    ["png", "image/png"],
    ["attachments/README", "application/octet-stream"],
  ])("%s is %s", (path, mime) => {
    expect(attachmentMimeType(path)).toBe(mime);
  });
});

const none: AttachmentDiff = { toUpload: [], toDownload: [], toReplace: [], keepBoth: [], refused: [], agreed: [], forget: [] };
const v = (id: string, relPath: string, sha256: string, version: number): ServerBlob => ({ id, relPath, sha256, version });

describe("the diff", () => {
  it("compares content, not paths: the same content elsewhere transfers nothing", () => {
    const diff = diffAttachments([file("attachments/a.png", "A")], [blob("1", "attachments/renamed.png", "A")]);
    expect(diff).toEqual(none);
  });

  it("uploads what the server lacks and downloads what this device lacks, in their own order", () => {
    const diff = diffAttachments(
      [file("attachments/z.png", "Z"), file("attachments/a.png", "A"), file("attachments/y.png", "Y")],
      [blob("3", "attachments/c.png", "C"), blob("1", "attachments/a.png", "A"), blob("2", "attachments/b.png", "B")],
    );
    expect(diff.toUpload.map((e) => e.relPath)).toEqual(["attachments/z.png", "attachments/y.png"]);
    expect(diff.toDownload.map((b) => b.id)).toEqual(["3", "2"]);
  });

  it.each([
    ["a path that climbs out", blob("1", "attachments/../x.png", "X"), "the path climbs out of its folder"],
    ["a hidden folder", blob("1", "attachments/.cache/x.png", "X"), 'the path holds the ignored name ".cache"'],
    ["the vault's own data", blob("1", "attachments/.context/index.sqlite", "X"), 'the path holds the ignored name ".context"'],
    ["a path outside attachments", blob("1", "images/x.png", "X"), "the path is not under attachments/"],
    ["an absolute path", blob("1", "/etc/x.png", "X"), "the path is absolute"],
    ["a backslash", blob("1", "attachments\\..\\x.png", "X"), "the path holds a backslash"],
    ["a name that was not UTF-8", blob("1", "attachments/\ufffd.png", "X"), "the path is not valid UTF-8"],
    ["an empty hash", blob("1", "attachments/x.png", ""), "the blob has no digest"],
    ["an empty path", blob("1", "", "X"), "the path is empty"],
  ])("never downloads a blob with %s, and says why", (_name, b, reason) => {
    expect(diffAttachments([], [b])).toEqual({ ...none, refused: [{ relPath: b.relPath, reason }] });
  });

  it("never uploads a local file whose path the server could not take", () => {
    const long = `attachments/${"a".repeat(256)}.png`;
    expect(diffAttachments([file(long, "L")], [])).toEqual({ ...none, refused: [{ relPath: long, reason: "a name in the path is too long" }] });
  });

  // One path both sides hold: local content, the server's versions (oldest
  // first), the digest recorded when they last agreed.
  const P = "attachments/x.png";
  it.each<[string, string, string[], string | undefined, Partial<AttachmentDiff>]>([
    ["the same content, first seen: recorded", "A", ["A"], undefined, { agreed: [[P, "A"]] }],
    ["the same content, recorded: nothing", "A", ["A"], "A", {}],
    ["a newer version, the file as last synced: replaced", "A", ["A", "B"], "A", { toReplace: [{ blob: v("2", P, "B", 2), localSha256: "A" }] }],
    ["a newer version, nothing recorded, the file an older version: replaced", "A", ["A", "B"], undefined, { toReplace: [{ blob: v("2", P, "B", 2), localSha256: "A" }] }],
    ["an edit here, the server as last synced: uploaded as the next version", "B", ["A"], "A", { toUpload: [file(P, "B")] }],
    ["changed on both sides: both kept", "B", ["A", "C"], "A", { keepBoth: [{ blob: v("2", P, "C", 2), copyPath: "attachments/x (conflict C).png" }] }],
    ["nothing recorded and the file unknown to the server: both kept", "E", ["O"], undefined, { keepBoth: [{ blob: v("1", P, "O", 1), copyPath: "attachments/x (conflict O).png" }] }],
    ["back to an old version here: an edit like any other", "A", ["A", "B"], "B", { toUpload: [file(P, "A")] }],
  ])("%s", (_name, here, versions, last, expected) => {
    const server = versions.map((sha, i) => v(String(i + 1), P, sha, i + 1));
    const synced = new Map(last === undefined ? [] : [[P, last]]);
    expect(diffAttachments([file(P, here)], server, synced)).toEqual({ ...none, ...expected });
  });

  it("without version numbers the server's last record at a path is its content now", () => {
    const diff = diffAttachments([file(P, "ONE")], [blob("1", P, "ONE"), blob("2", P, "TWO")], new Map([[P, "ONE"]]));
    expect(diff.toReplace).toEqual([{ blob: blob("2", P, "TWO"), localSha256: "ONE" }]);
    expect(diffAttachments([], [v("2", P, "TWO", 2), v("1", P, "ONE", 1)]).toDownload).toEqual([v("2", P, "TWO", 2)]);
  });

  it("content leaving a path in this pass no longer counts as present", () => {
    // This device kept the server's version beside its edit: the edit goes up
    // as the next version first, then the kept copy as a file of its own.
    const copy = "attachments/x (conflict OLD).png";
    const up = diffAttachments([file(copy, "OLD"), file(P, "EDIT")], [v("1", P, "OLD", 1)], new Map([[P, "OLD"]]));
    expect(up.toUpload.map((e) => e.relPath)).toEqual([P, copy]);
    // The other device replaces its file and takes the copy in the same pass.
    const down = diffAttachments([file(P, "OLD")], [v("1", P, "OLD", 1), v("2", P, "EDIT", 2), v("3", copy, "OLD", 1)], new Map([[P, "OLD"]]));
    expect(down.toReplace.map((r) => r.blob.id)).toEqual(["2"]);
    expect(down.toDownload.map((b) => b.relPath)).toEqual([copy]);
  });

  it("forgets the record of a path that neither side holds", () => {
    const synced = new Map([["attachments/gone.png", "G"], [P, "A"], ["attachments/server-only.png", "S"]]);
    const diff = diffAttachments([file(P, "A")], [blob("1", "attachments/server-only.png", "S"), blob("2", P, "A")], synced);
    expect(diff.forget).toEqual(["attachments/gone.png"]);
  });
});

describe("the name of a kept copy", () => {
  const sha = "1a2b3c4d5e6f";
  it.each([
    ["attachments/sub/photo.png", "attachments/sub/photo (conflict 1a2b3c4d).png"],
    ["attachments/README", "attachments/README (conflict 1a2b3c4d)"],
    ["attachments/a.tar.gz", "attachments/a.tar (conflict 1a2b3c4d).gz"],
    ["attachments/日本語 図.png", "attachments/日本語 図 (conflict 1a2b3c4d).png"],
  ])("%s -> %s", (path, copy) => {
    expect(keptCopyPath(path, sha)).toBe(copy);
  });

  it("keeps a long name within the limit, cutting whole characters of its stem", () => {
    const copy = keptCopyPath(`attachments/${"図".repeat(80)}.png`, sha);
    expect(attachmentPathRefusal(copy)).toBeNull();
    expect(copy).toMatch(/^attachments\/図+ \(conflict 1a2b3c4d\)\.png$/);
  });
});

describe("the record readers", () => {
  it.each([
    [{ id: "b1", relPath: "attachments/a.png", sha256: "h", size: 4, mime: "image/png" }, blob("b1", "attachments/a.png", "h")],
    [{ id: 7, rel_path: "attachments/a.png", sha256: "h" }, blob("7", "attachments/a.png", "h")],
    [{ id: "b2", relPath: "attachments/a.png", sha256: "h", version: 3 }, { ...blob("b2", "attachments/a.png", "h"), version: 3 }],
    [{ relPath: "attachments/a.png", sha256: "h" }, null],
    [null, null],
  ])("reads the server's blob %j", (raw, expected) => {
    expect(serverBlobOf(raw)).toEqual(expected);
  });

  it.each([
    [{ relPath: "attachments/a.png", size: 3, sha256: "h" }, { relPath: "attachments/a.png", size: 3, sha256: "h" }],
    [{ relPath: "attachments/a.png", size: 3 }, null],
    ["attachments/a.png", null],
  ])("reads the native entry %j", (raw, expected) => {
    expect(attachmentEntryOf(raw)).toEqual(expected);
  });
});
