// @vitest-environment node
import { describe, expect, it } from "vitest";
import { attachmentEntryOf, attachmentMimeType, diffAttachments, isAttachmentPath, serverBlobOf, type ServerBlob } from "./attachmentDiff";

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

describe("the diff", () => {
  it("compares content, not paths: the same content elsewhere transfers nothing", () => {
    const diff = diffAttachments([file("attachments/a.png", "A")], [blob("1", "attachments/renamed.png", "A")]);
    expect(diff).toEqual({ toUpload: [], toDownload: [], taken: [] });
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
    ["a path that climbs out", blob("1", "attachments/../x.png", "X")],
    ["a hidden folder", blob("1", "attachments/.cache/x.png", "X")],
    ["a path outside attachments", blob("1", "images/x.png", "X")],
    ["an empty hash", blob("1", "attachments/x.png", "")],
    ["an empty path", blob("1", "", "X")],
  ])("never downloads a blob with %s", (_name, b) => {
    expect(diffAttachments([], [b])).toEqual({ toUpload: [], toDownload: [], taken: [] });
  });

  it("never plans a download over a local file: the blob's path is reported taken", () => {
    // The local edit's upload may have failed; replacing it would lose it.
    const diff = diffAttachments([file("attachments/x.png", "EDITED")], [blob("1", "attachments/x.png", "OLD")]);
    expect(diff).toEqual({
      toUpload: [file("attachments/x.png", "EDITED")],
      toDownload: [],
      taken: [blob("1", "attachments/x.png", "OLD")],
    });
  });

  it("of two blobs at one free path, downloads the first and reports the second taken", () => {
    const first = blob("1", "attachments/x.png", "ONE");
    const second = blob("2", "attachments/x.png", "TWO");
    expect(diffAttachments([], [first, second])).toEqual({ toUpload: [], toDownload: [first], taken: [second] });
  });
});

describe("the record readers", () => {
  it.each([
    [{ id: "b1", relPath: "attachments/a.png", sha256: "h", size: 4, mime: "image/png" }, blob("b1", "attachments/a.png", "h")],
    [{ id: 7, rel_path: "attachments/a.png", sha256: "h" }, blob("7", "attachments/a.png", "h")],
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
