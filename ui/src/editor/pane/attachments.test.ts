import { createHash } from "node:crypto";
import { describe, expect, it, vi } from "vitest";
import { attachExternalFile, extensionForMime, saveAttachment } from "./attachments";

const bytes = new Uint8Array([137, 80, 78, 71, 1, 2, 3]);
const hex16 = (b: Uint8Array) => createHash("sha256").update(b).digest("hex").slice(0, 16);

function deps(transcode = vi.fn(async () => new Uint8Array([9, 9]))) {
  const written: string[] = [];
  return { written, transcode, d: { write: async (p: string) => void written.push(p), transcode } };
}

describe("attachments", () => {
  it("names the file by its content, so two pastes give one name", async () => {
    const { written, d } = deps();
    const a = await saveAttachment(bytes, "png", d);
    const b = await saveAttachment(bytes, "png", d);
    expect(a).toBe(`/attachments/${hex16(bytes)}.png`);
    expect(b).toBe(a);
    expect(written).toEqual([a.slice(1), a.slice(1)]);
  });

  it("keeps the extension's letter case", async () => {
    expect(await saveAttachment(bytes, "JPG", deps().d)).toBe(`/attachments/${hex16(bytes)}.JPG`);
  });

  it("stores a TIFF that decodes as PNG, and one that does not as it came", async () => {
    const ok = deps();
    expect(await saveAttachment(bytes, "tif", ok.d)).toBe(`/attachments/${hex16(new Uint8Array([9, 9]))}.png`);
    expect(ok.transcode).toHaveBeenCalledWith(bytes, "image/tiff");
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const bad = deps(vi.fn(async () => Promise.reject(new Error("image decode failed"))));
    expect(await saveAttachment(bytes, "TIFF", bad.d)).toBe(`/attachments/${hex16(bytes)}.TIFF`);
    expect(warn.mock.calls[0][0]).toBe("transcode TIFF→png failed; keeping original");
    warn.mockRestore();
  });

  it("a failed write fails the save", async () => {
    await expect(saveAttachment(bytes, "png", { write: async () => Promise.reject("disk full"), transcode: async (b) => b })).rejects.toBe("disk full");
  });

  it.each([
    ["/home/u/Scans/a.b.PDF", "pdf", (l: string) => `![a.b](${l})`],
    ["C:\\Users\\u\\photo.JPEG", "jpeg", (l: string) => `![photo](${l})`],
    ["/tmp/notes.txt", "txt", (l: string) => `[notes.txt](${l})`],
    ["/tmp/README", "bin", (l: string) => `[README](${l})`],
    ["/tmp/.env", "bin", (l: string) => `[.env](${l})`],
  ])("attaches %s", async (path, ext, markdown) => {
    const save = vi.fn(async (_b: Uint8Array, e: string) => `/attachments/0123456789abcdef.${e}`);
    const text = await attachExternalFile(path, async () => bytes, save);
    expect(save).toHaveBeenCalledWith(bytes, ext);
    expect(text).toBe(markdown(`/attachments/0123456789abcdef.${ext}`));
  });

  it.each([
    ["image/png", "png"],
    ["image/jpeg", "jpg"],
    ["image/svg+xml", "svg"],
    ["image/x-icon", "xicon"],
    ["image", "bin"],
  ])("extension of %s is %s", (mime, ext) => {
    expect(extensionForMime(mime)).toBe(ext);
  });
});
