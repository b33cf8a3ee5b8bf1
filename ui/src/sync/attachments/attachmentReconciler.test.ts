// @vitest-environment node
// The reconciler's own rules over in-memory sides: timing, coalescing,
// failures and the end of its scope. Against the real server: the
// *.double.test.ts beside it.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { deferred, settle, type Deferred } from "../../testkit/deferred";
import type { AttachmentEntry, ServerBlob } from "./attachmentDiff";
import {
  AttachmentReconciler,
  CHANGED_MEANWHILE,
  DIGEST_MISMATCH,
  KEPT_BOTH,
  LISTING_FAILED,
  memorySyncedDigests,
  PATH_TAKEN,
  REFUSED,
  type AttachmentDeps,
} from "./attachmentReconciler";

const bytes = (text: string) => new TextEncoder().encode(text);
const textOf = (b: Uint8Array) => new TextDecoder().decode(b);

// Content stands for its own hash, which is enough for the diff.
function sides(disk: Record<string, string> = {}, server: Record<string, string> = {}) {
  const files = new Map(Object.entries(disk));
  const blobs = new Map(Object.entries(server).map(([relPath, content], i) => [`b${i}`, { relPath, content }]));
  let current = true;
  let listGate: Deferred<void> | null = null;
  const calls: string[] = [];
  const deps: AttachmentDeps = {
    isCurrent: () => current,
    listLocal: async () => {
      calls.push("listLocal");
      if (listGate) await listGate.promise;
      return [...files].map(([relPath, content]): AttachmentEntry => ({ relPath, size: content.length, sha256: content }));
    },
    listServer: async () => [...blobs].map(([id, b]): ServerBlob => ({ id, relPath: b.relPath, sha256: b.content })),
    readLocal: async (relPath) => {
      const content = files.get(relPath);
      if (content === undefined) throw "No such file or directory";
      return bytes(content);
    },
    writeLocal: async (relPath, b) => {
      calls.push(`write ${relPath}`);
      files.set(relPath, textOf(b));
    },
    uploadServer: async (relPath, b, mime) => {
      calls.push(`upload ${relPath} ${mime}`);
      blobs.set(`b${blobs.size}`, { relPath, content: textOf(b) });
    },
    downloadServer: async (id) => bytes(blobs.get(id)!.content),
    digest: async (b) => textOf(b),
  };
  return {
    deps,
    files,
    blobs,
    calls,
    end: () => (current = false),
    gateListing: () => (listGate = deferred<void>()),
    openListing: () => listGate?.resolve(),
  };
}

let warn: ReturnType<typeof vi.spyOn>;
let error: ReturnType<typeof vi.spyOn>;
beforeEach(() => {
  warn = vi.spyOn(console, "warn").mockImplementation(() => {});
  error = vi.spyOn(console, "error").mockImplementation(() => {});
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("a pass", () => {
  it("uploads with the MIME type of the path and downloads to the blob's path, then has nothing left", async () => {
    const s = sides({ "attachments/report.PDF": "R" }, { "attachments/c.png": "C" });
    const r = new AttachmentReconciler(s.deps);
    expect(await r.reconcile()).toEqual({ uploaded: 1, downloaded: 1 });
    expect(s.calls).toContain("upload attachments/report.PDF application/pdf");
    expect(s.files.get("attachments/c.png")).toBe("C");
    expect(await r.reconcile()).toEqual({ uploaded: 0, downloaded: 0 });
  });

  it("brings back a file deleted here, and a blob deleted on the server, while the other side holds it", async () => {
    const s = sides({ "attachments/a.png": "A" }, { "attachments/a.png": "A" });
    const r = new AttachmentReconciler(s.deps);
    s.files.delete("attachments/a.png");
    expect(await r.reconcile()).toEqual({ uploaded: 0, downloaded: 1 });
    s.blobs.clear();
    expect(await r.reconcile()).toEqual({ uploaded: 1, downloaded: 0 });
  });

  it("keeps a local file whose content the server lacks, even when a blob is at its path, and keeps the blob beside it", async () => {
    const s = sides({ "attachments/x.png": "EDITED" }, { "attachments/x.png": "OLD" });
    s.deps.uploadServer = async () => {
      throw new Error("HTTP 500");
    };
    const notify = vi.fn();
    s.deps.notify = notify;
    const r = new AttachmentReconciler(s.deps);
    expect(await r.reconcile()).toEqual({ uploaded: 0, downloaded: 0 });
    expect(s.files.get("attachments/x.png")).toBe("EDITED");
    expect(s.files.get("attachments/x (conflict OLD).png")).toBe("OLD");
    expect(error).toHaveBeenCalledWith("[attachments] upload failed", "attachments/x.png", expect.any(Error));
    expect(warn).toHaveBeenCalledWith(KEPT_BOTH, "attachments/x.png", "attachments/x (conflict OLD).png");
    expect(notify).toHaveBeenCalledWith('"x.png" changed here and on the server. Both are kept: the server\'s version is "x (conflict OLD).png".');
    expect(await r.reconcile()).toEqual({ uploaded: 0, downloaded: 0 });
    expect(notify).toHaveBeenCalledTimes(1);
  });

  it("replaces a file it last synced with the server's next version, and uploads an edit here as the next version", async () => {
    const s = sides({ "attachments/x.png": "V1" }, { "attachments/x.png": "V1" });
    const synced = memorySyncedDigests();
    s.deps.synced = synced;
    const r = new AttachmentReconciler(s.deps);
    expect(await r.reconcile()).toEqual({ uploaded: 0, downloaded: 0 });
    expect(synced.all().get("attachments/x.png")).toBe("V1");

    s.blobs.set("b9", { relPath: "attachments/x.png", content: "V2" }); // a teammate's edit
    expect(await r.reconcile()).toEqual({ uploaded: 0, downloaded: 1 });
    expect(s.files.get("attachments/x.png")).toBe("V2");
    expect(synced.all().get("attachments/x.png")).toBe("V2");

    s.files.set("attachments/x.png", "V3"); // an edit here
    expect(await r.reconcile()).toEqual({ uploaded: 1, downloaded: 0 });
    expect(s.calls.filter((c) => c.startsWith("upload"))).toEqual(["upload attachments/x.png image/png"]);
    expect(synced.all().get("attachments/x.png")).toBe("V3");
    expect(await r.reconcile()).toEqual({ uploaded: 0, downloaded: 0 });
    expect([...s.files.keys()]).toEqual(["attachments/x.png"]);
  });

  it("changed on both sides: keeps the edit, writes the server's version beside it, then uploads both", async () => {
    const s = sides({ "attachments/x.png": "MINE" }, { "attachments/x.png": "BASE" });
    s.blobs.set("b1", { relPath: "attachments/x.png", content: "THEIRS" });
    const synced = memorySyncedDigests();
    synced.set("attachments/x.png", "BASE");
    s.deps.synced = synced;
    expect(await new AttachmentReconciler(s.deps).reconcile()).toEqual({ uploaded: 2, downloaded: 0 });
    expect(s.files.get("attachments/x.png")).toBe("MINE");
    expect(s.files.get("attachments/x (conflict THEIRS).png")).toBe("THEIRS");
    expect(s.calls.filter((c) => c.startsWith("upload"))).toEqual([
      "upload attachments/x.png image/png",
      "upload attachments/x (conflict THEIRS).png image/png",
    ]);
  });

  it("leaves the old file when the download's bytes do not match their digest", async () => {
    const s = sides({ "attachments/x.png": "V1" }, { "attachments/x.png": "V1" });
    const r = new AttachmentReconciler(s.deps);
    await r.reconcile();
    s.blobs.set("b9", { relPath: "attachments/x.png", content: "V2" });
    s.deps.downloadServer = async () => bytes("V2-cut-off");
    expect(await r.reconcile()).toEqual({ uploaded: 0, downloaded: 0 });
    expect(s.files.get("attachments/x.png")).toBe("V1");
    expect(s.calls.filter((c) => c.startsWith("write"))).toEqual([]);
    expect(warn).toHaveBeenCalledWith(DIGEST_MISMATCH, "attachments/x.png");
  });

  it("does not replace a file edited after the listing", async () => {
    const s = sides({ "attachments/x.png": "V1" }, { "attachments/x.png": "V1" });
    const r = new AttachmentReconciler(s.deps);
    await r.reconcile();
    s.blobs.set("b9", { relPath: "attachments/x.png", content: "V2" });
    const download = s.deps.downloadServer;
    s.deps.downloadServer = async (id) => {
      s.files.set("attachments/x.png", "TYPED"); // the user, meanwhile
      return download(id);
    };
    await r.reconcile();
    expect(s.files.get("attachments/x.png")).toBe("TYPED");
    expect(warn).toHaveBeenCalledWith(CHANGED_MEANWHILE, "attachments/x.png");
  });

  it("refuses a server path that escapes the folder, writes nothing for it and says so once", async () => {
    const s = sides({}, { "attachments/../../.bashrc": "EVIL", "attachments/.context/index.sqlite": "EVIL2" });
    const r = new AttachmentReconciler(s.deps);
    expect(await r.reconcile()).toEqual({ uploaded: 0, downloaded: 0 });
    await r.reconcile();
    expect(s.calls.filter((c) => c.startsWith("write"))).toEqual([]);
    expect(warn.mock.calls.filter((c: unknown[]) => c[0] === REFUSED)).toEqual([
      [REFUSED, "the path climbs out of its folder", '"attachments/../../.bashrc"'],
      [REFUSED, 'the path holds the ignored name ".context"', '"attachments/.context/index.sqlite"'],
    ]);
  });

  it("does not write over a file that appeared at the path after the listing", async () => {
    const s = sides({}, { "attachments/x.png": "THEIRS" });
    const download = s.deps.downloadServer;
    s.deps.downloadServer = async (id) => {
      s.files.set("attachments/x.png", "PASTED"); // another program, meanwhile
      return download(id);
    };
    expect(await new AttachmentReconciler(s.deps).reconcile()).toEqual({ uploaded: 0, downloaded: 0 });
    expect(s.files.get("attachments/x.png")).toBe("PASTED");
    expect(warn).toHaveBeenCalledWith(PATH_TAKEN, "attachments/x.png");
  });

  it("goes on after a failed transfer; the failed file is tried by the next pass", async () => {
    const s = sides({ "attachments/a.png": "A", "attachments/b.png": "B" }, { "attachments/c.png": "C", "attachments/d.png": "D" });
    const upload = s.deps.uploadServer;
    const download = s.deps.downloadServer;
    let failing = true;
    s.deps.uploadServer = async (p, b, m) => {
      if (failing && p.endsWith("a.png")) throw new Error("refused");
      return upload(p, b, m);
    };
    s.deps.downloadServer = async (id) => {
      if (failing && s.blobs.get(id)?.relPath.endsWith("c.png")) throw new Error("gone");
      return download(id);
    };
    const r = new AttachmentReconciler(s.deps);
    expect(await r.reconcile()).toEqual({ uploaded: 1, downloaded: 1 });
    expect(error).toHaveBeenCalledWith("[attachments] download failed", "attachments/c.png", expect.any(Error));
    failing = false;
    expect(await r.reconcile()).toEqual({ uploaded: 1, downloaded: 1 });
  });

  it.each([
    ["a failure", new Error("offline"), true],
    ["a vault that changed", "vault-mismatch: caller pinned vault epoch 1, but epoch 2 is open", false],
  ])("skips the pass on %s of a listing", async (_name, failure, warned) => {
    const s = sides({ "attachments/a.png": "A" });
    s.deps.listServer = async () => {
      throw failure;
    };
    const r = new AttachmentReconciler(s.deps);
    expect(await r.reconcile()).toEqual({ uploaded: 0, downloaded: 0 });
    r.stop();
    expect(s.calls.filter((c) => c.startsWith("upload"))).toEqual([]);
    if (warned) expect(warn).toHaveBeenCalledWith(LISTING_FAILED, expect.any(String), failure);
    else expect(warn).not.toHaveBeenCalled();
  });

  it("ends quietly when the vault changes under a write", async () => {
    const s = sides({}, { "attachments/a.png": "A", "attachments/b.png": "B" });
    s.deps.writeLocal = async (p) => {
      s.calls.push(`write ${p}`);
      throw "vault-mismatch: caller pinned vault epoch 1, but epoch 2 is open";
    };
    expect(await new AttachmentReconciler(s.deps).reconcile()).toEqual({ uploaded: 0, downloaded: 0 });
    expect(s.calls.filter((c) => c.startsWith("write"))).toEqual(["write attachments/a.png"]);
    expect(error).not.toHaveBeenCalled();
  });

  it("stops before the next file once its scope has ended, and does nothing after", async () => {
    const s = sides({ "attachments/a.png": "A", "attachments/b.png": "B" });
    const upload = s.deps.uploadServer;
    s.deps.uploadServer = async (p, b, m) => {
      await upload(p, b, m);
      s.end();
    };
    const r = new AttachmentReconciler(s.deps);
    expect(await r.reconcile()).toEqual({ uploaded: 1, downloaded: 0 });
    s.calls.length = 0;
    expect(await r.reconcile()).toEqual({ uploaded: 0, downloaded: 0 });
    expect(s.calls).toEqual([]);
  });
});

describe("requests", () => {
  it("any number of requests during a pass give exactly one more pass", async () => {
    const s = sides();
    const r = new AttachmentReconciler(s.deps);
    s.gateListing();
    const first = r.reconcile();
    await settle();
    const during = await Promise.all([r.reconcile(), r.reconcile(), r.reconcile()]);
    expect(during).toEqual(Array(3).fill({ uploaded: 0, downloaded: 0 }));
    s.openListing();
    await first;
    expect(s.calls.filter((c) => c === "listLocal")).toHaveLength(2);
  });

  it("a failing pass leaves the reconciler ready for the next one", async () => {
    const s = sides();
    s.deps.listLocal = async () => null as unknown as AttachmentEntry[]; // a broken answer: the diff throws
    const r = new AttachmentReconciler(s.deps);
    await expect(r.reconcile()).rejects.toThrow();
    s.deps.listLocal = async () => [];
    expect(await r.reconcile()).toEqual({ uploaded: 0, downloaded: 0 });
  });

  it("three changes 100 ms apart give one pass, 400 ms after the third", async () => {
    vi.useFakeTimers();
    const s = sides();
    const r = new AttachmentReconciler(s.deps);
    for (let i = 0; i < 3; i++) {
      r.scheduleReconcile();
      await vi.advanceTimersByTimeAsync(100);
    }
    await vi.advanceTimersByTimeAsync(299);
    expect(s.calls).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(s.calls).toEqual(["listLocal"]);
    await vi.advanceTimersByTimeAsync(5000);
    expect(s.calls).toEqual(["listLocal"]);
  });

  it("stop cancels a scheduled pass; a scheduled pass of an ended scope does not run", async () => {
    vi.useFakeTimers();
    const s = sides();
    const r = new AttachmentReconciler(s.deps, { debounceMs: 50 });
    r.scheduleReconcile();
    r.stop();
    await vi.advanceTimersByTimeAsync(100);
    r.scheduleReconcile();
    s.end();
    await vi.advanceTimersByTimeAsync(100);
    expect(s.calls).toEqual([]);
  });

  it("logs a failed debounced pass", async () => {
    vi.useFakeTimers();
    const s = sides();
    s.deps.listLocal = async () => null as unknown as AttachmentEntry[];
    new AttachmentReconciler(s.deps).scheduleReconcile();
    await vi.advanceTimersByTimeAsync(400);
    expect(warn).toHaveBeenCalledWith("[attachments] debounced reconcile failed", expect.any(TypeError));
  });
});
