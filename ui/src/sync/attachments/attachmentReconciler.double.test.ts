// @vitest-environment node
// Attachments between an in-memory vault (the native commands faked) and the
// team-server double's blob store, through the real server client.
import { createHash } from "node:crypto";
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { signUpWithTeam } from "../../testkit/teamSeed";
import { ServerClient } from "../../server/ServerClient";
import { doubleInstalled, startDouble, type RunningDouble } from "../../server/testDouble";
import { installFakeCore, type Args, type FakeCore } from "../../testkit/fakeCore";
import { attachmentDeps } from "./attachmentDeps";
import { serverBlobOf } from "./attachmentDiff";
import { AttachmentReconciler, KEPT_BOTH, memorySyncedDigests, type SyncedDigests } from "./attachmentReconciler";
import { VaultScopeManager } from "../core/vaultScope";

const stamp = `${process.pid}-${Date.now()}`;
const EPOCH = 5;

let srv: RunningDouble;
let teammate: ServerClient;
let me: ServerClient;
let orgId: string;

const bytes = (text: string) => new TextEncoder().encode(text);

// The vault's attachments folder as the native side would answer for it.
function fakeDisk(core: FakeCore, files: Map<string, string>) {
  const pinned = (args: Args) => {
    if (args.expectedEpoch !== EPOCH) throw `vault-mismatch: caller pinned vault epoch ${args.expectedEpoch}, but epoch ${EPOCH} is open`;
  };
  core.handle("list_attachments", (args) => {
    pinned(args);
    return [...files].sort().map(([relPath, content]) => ({
      relPath,
      size: content.length,
      sha256: createHash("sha256").update(content).digest("hex"),
    }));
  });
  core.handle("read_binary_file", (args) => {
    pinned(args);
    const content = files.get(args.relPath as string);
    if (content === undefined) throw "No such file or directory (os error 2)";
    return [...bytes(content)];
  });
  core.handle("write_binary_file", (args) => {
    pinned(args);
    // bytes from the page come as {base64} (an array of numbers also works)
    const sent = args.bytes as number[] | { base64: string };
    const raw = Array.isArray(sent) ? Uint8Array.from(sent) : Uint8Array.from(Buffer.from(sent.base64, "base64"));
    files.set(args.relPath as string, new TextDecoder().decode(raw));
    return null;
  });
}

// A second computer: its own disk in memory and its own record, reaching the
// server through its own client.
function otherDevice(api: ServerClient, vaultId: string, files = new Map<string, string>(), synced: SyncedDigests = memorySyncedDigests()) {
  const reconciler = () =>
    new AttachmentReconciler({
      listLocal: async () =>
        [...files].map(([relPath, content]) => ({ relPath, size: content.length, sha256: createHash("sha256").update(content).digest("hex") })),
      listServer: async () => (await api.listVaultBlobs(vaultId)).map(serverBlobOf).filter((b) => b !== null),
      readLocal: async (relPath) => {
        const content = files.get(relPath);
        if (content === undefined) throw "No such file or directory (os error 2)";
        return bytes(content);
      },
      writeLocal: async (relPath, b) => void files.set(relPath, new TextDecoder().decode(b)),
      uploadServer: (relPath, b, mime) => api.uploadBlob({ vaultId, relPath, bytes: b, mime, fileName: relPath.slice(relPath.lastIndexOf("/") + 1) }),
      downloadServer: (id) => api.downloadBlob(id),
      synced,
    });
  return { files, synced, reconciler };
}

async function freshVault(name: string) {
  const vault = await teammate.createVault({ name: `${name}-${stamp}`, organizationId: orgId });
  return vault.id as string;
}

const blobsOf = (vaultId: string) =>
  [...(srv.state.blobs as Map<string, { vaultId: string; relPath: string; mime: string; fileName: string | null; bytes: Buffer }>).values()]
    .filter((b) => b.vaultId === vaultId)
    .map((b) => ({ relPath: b.relPath, mime: b.mime, fileName: b.fileName, text: b.bytes.toString() }));

describe.skipIf(!doubleInstalled)("attachments against the double", () => {
  let core: FakeCore;
  let files: Map<string, string>;
  const scopes = new VaultScopeManager();

  beforeAll(async () => {
    srv = await startDouble();
    teammate = new ServerClient({ baseUrl: srv.url });
    ({ orgId } = await signUpWithTeam(teammate, { name: "Teammate", email: `mate-${stamp}@example.test`, team: { name: "Team", slug: `att-${stamp}` } }));
    me = new ServerClient({ baseUrl: srv.url });
    await me.signUp({ name: "Me", email: `me-${stamp}@example.test`, password: "correct horse battery" });
    await me.joinVault(await teammate.getJoinCode());
  });
  afterAll(() => srv?.stop());

  beforeEach(() => {
    core = installFakeCore();
    files = new Map();
    fakeDisk(core, files);
    vi.spyOn(console, "warn").mockImplementation(() => {});
    vi.spyOn(console, "error").mockImplementation(() => {});
  });
  afterEach(() => {
    srv.faults.clear();
    core.uninstall();
    vi.restoreAllMocks();
  });

  const reconcilerFor = (vaultId: string) =>
    new AttachmentReconciler(attachmentDeps(me, scopes.begin({ vaultPath: "/vault", vaultEpoch: EPOCH }), vaultId));

  it("mirrors both sides by content and then rests", async () => {
    const vaultId = await freshVault("mirror");
    files.set("attachments/a.png", "AAA");
    files.set("attachments/sub/b.pdf", "BBB");
    await teammate.uploadBlob({ vaultId, relPath: "attachments/copy-of-a.png", bytes: bytes("AAA"), mime: "image/png" });
    await teammate.uploadBlob({ vaultId, relPath: "attachments/c.png", bytes: bytes("CCC"), mime: "image/png" });

    const r = reconcilerFor(vaultId);
    expect(await r.reconcile()).toEqual({ uploaded: 1, downloaded: 1 });
    expect(files.get("attachments/c.png")).toBe("CCC");
    expect(files.has("attachments/copy-of-a.png")).toBe(false);
    expect(blobsOf(vaultId)).toContainEqual({ relPath: "attachments/sub/b.pdf", mime: "application/pdf", fileName: "b.pdf", text: "BBB" });
    expect(await r.reconcile()).toEqual({ uploaded: 0, downloaded: 0 });

    // deleted here: downloaded again; deleted on the server: uploaded again
    files.delete("attachments/c.png");
    for (const [id, b] of srv.state.blobs as Map<string, { relPath: string }>) if (b.relPath === "attachments/sub/b.pdf") srv.state.blobs.delete(id);
    expect(await r.reconcile()).toEqual({ uploaded: 1, downloaded: 1 });
    expect(files.get("attachments/c.png")).toBe("CCC");
  });

  it("keeps a local edit whose upload failed, and the server's version beside it; the two never take turns on disk", async () => {
    const vaultId = await freshVault("edit");
    await teammate.uploadBlob({ vaultId, relPath: "attachments/x.png", bytes: bytes("OLD"), mime: "image/png" });
    files.set("attachments/x.png", "EDITED");
    const r = reconcilerFor(vaultId);

    srv.faults.status(`/api/vaults/${vaultId}/blobs`, 503, { method: "POST" });
    await r.reconcile();
    expect(files.get("attachments/x.png")).toBe("EDITED");
    expect(files.get("attachments/x (conflict 099d90cb).png")).toBe("OLD");
    expect(console.error).toHaveBeenCalledWith("[attachments] upload failed", "attachments/x.png", expect.anything());
    expect(console.warn).toHaveBeenCalledWith(KEPT_BOTH, "attachments/x.png", "attachments/x (conflict 099d90cb).png");

    srv.faults.clear();
    expect(await r.reconcile()).toEqual({ uploaded: 2, downloaded: 0 });
    const listed = await me.listVaultBlobs(vaultId);
    expect(listed.map((b) => [b.relPath, b.version])).toEqual([
      ["attachments/x.png", 1],
      ["attachments/x.png", 2],
      ["attachments/x (conflict 099d90cb).png", 1],
    ]);
    for (let pass = 0; pass < 2; pass++) {
      expect(await r.reconcile()).toEqual({ uploaded: 0, downloaded: 0 });
      expect(files.get("attachments/x.png")).toBe("EDITED");
    }
    // the teammate's computer ends with the same two files
    const mate = otherDevice(teammate, vaultId, new Map([["attachments/x.png", "OLD"]]));
    await mate.reconciler().reconcile();
    expect(Object.fromEntries(mate.files)).toEqual(Object.fromEntries(files));
  });

  it("uploads names that are not Latin-1, and a second computer takes them under the same names", async () => {
    const vaultId = await freshVault("names");
    const names = ["attachments/Ωmega ü.png", "attachments/日本語 図.png", "attachments/sub/ñandú.pdf"];
    names.forEach((name, i) => files.set(name, `content ${i}`));
    expect(await reconcilerFor(vaultId).reconcile()).toEqual({ uploaded: 3, downloaded: 0 });
    expect(console.error).not.toHaveBeenCalled();
    expect(blobsOf(vaultId).map((b) => [b.relPath, b.fileName]).sort()).toEqual([
      ["attachments/sub/ñandú.pdf", "ñandú.pdf"],
      ["attachments/Ωmega ü.png", "Ωmega ü.png"],
      ["attachments/日本語 図.png", "日本語 図.png"],
    ]);
    const mate = otherDevice(teammate, vaultId);
    expect(await mate.reconciler().reconcile()).toEqual({ uploaded: 0, downloaded: 3 });
    expect(Object.fromEntries(mate.files)).toEqual(Object.fromEntries(files));
  });

  it("spreads an edit in place to a computer holding the old bytes, before and after its restart", async () => {
    const vaultId = await freshVault("in-place");
    files.set("attachments/chart.png", "V1");
    const mine = reconcilerFor(vaultId);
    await mine.reconcile();
    const mate = otherDevice(teammate, vaultId);
    await mate.reconciler().reconcile();
    expect(mate.files.get("attachments/chart.png")).toBe("V1");

    files.set("attachments/chart.png", "V2");
    expect(await mine.reconcile()).toEqual({ uploaded: 1, downloaded: 0 });
    expect(await mate.reconciler().reconcile()).toEqual({ uploaded: 0, downloaded: 1 });
    expect(mate.files.get("attachments/chart.png")).toBe("V2");

    // a restart with its record read back, and one whose record was lost
    files.set("attachments/chart.png", "V3");
    await mine.reconcile();
    expect(await otherDevice(teammate, vaultId, mate.files, mate.synced).reconciler().reconcile()).toEqual({ uploaded: 0, downloaded: 1 });
    expect(mate.files.get("attachments/chart.png")).toBe("V3");
    files.set("attachments/chart.png", "V4");
    await mine.reconcile();
    const forgetful = otherDevice(teammate, vaultId, mate.files);
    expect(await forgetful.reconciler().reconcile()).toEqual({ uploaded: 0, downloaded: 1 });
    expect([...mate.files]).toEqual([["attachments/chart.png", "V4"]]);
    expect(blobsOf(vaultId).map((b) => b.text)).toEqual(["V1", "V2", "V3", "V4"]);
  });

  it("never overwrites an edit the server has not got: both computers end with both versions", async () => {
    const vaultId = await freshVault("both");
    files.set("attachments/plan.pdf", "BASE");
    const mine = reconcilerFor(vaultId);
    await mine.reconcile();
    const mate = otherDevice(teammate, vaultId);
    await mate.reconciler().reconcile();

    mate.files.set("attachments/plan.pdf", "THEIRS"); // edited while offline
    files.set("attachments/plan.pdf", "MINE");
    await mine.reconcile();
    await mate.reconciler().reconcile();
    expect(mate.files.get("attachments/plan.pdf")).toBe("THEIRS");
    const copy = [...mate.files.keys()].find((p) => p.includes("(conflict"));
    expect(copy && mate.files.get(copy)).toBe("MINE");
    await mine.reconcile();
    expect(Object.fromEntries(files)).toEqual(Object.fromEntries(mate.files));
    expect(await mine.reconcile()).toEqual({ uploaded: 0, downloaded: 0 });
    expect(await mate.reconciler().reconcile()).toEqual({ uploaded: 0, downloaded: 0 });
  });

  // A failed listing or download is tried again by itself, sooner than the
  // next notice from the server would come (nothing else would ask for the
  // file while both sides show the vault as synced); a refusal is not, nor
  // anything after stop().
  const LISTING = { path: /^\/api\/vaults\/[^/]+\/blobs$/, method: "GET" };
  const DOWNLOAD = { path: /^\/api\/blobs\/[^/]+$/, method: "GET" };
  it.each([
    { what: "listing", route: LISTING, why: "a server error", fault: { status: 503, times: 2 }, fetched: true },
    { what: "listing", route: LISTING, why: "a dropped connection", fault: { drop: true, times: 2 }, fetched: true },
    { what: "listing", route: LISTING, why: "a refusal", fault: { status: 400, times: 2 }, fetched: false },
    { what: "download", route: DOWNLOAD, why: "a server error", fault: { status: 503, times: 2 }, fetched: true },
    { what: "download", route: DOWNLOAD, why: "a dropped connection", fault: { drop: true, times: 2 }, fetched: true },
    { what: "download", route: DOWNLOAD, why: "a refusal", fault: { status: 404, times: 2 }, fetched: false },
  ])("after a $what failed for $why, a teammate's file arrives without a new request: $fetched", async ({ route, fault, fetched }) => {
    const vaultId = await freshVault("retry");
    await teammate.uploadBlob({ vaultId, relPath: "attachments/late.png", bytes: bytes("LATE"), mime: "image/png" });
    srv.faults.add({ ...route, ...fault });
    const delays: number[] = [];
    const r = new AttachmentReconciler(attachmentDeps(me, scopes.begin({ vaultPath: "/vault", vaultEpoch: EPOCH }), vaultId), {
      setTimeoutImpl: (fn, ms) => (delays.push(ms), setTimeout(fn, 0)),
      random: () => 0.5,
    });
    expect(await r.reconcile()).toEqual({ uploaded: 0, downloaded: 0 });
    if (fetched) {
      await vi.waitFor(() => expect(files.get("attachments/late.png")).toBe("LATE"));
      expect(delays).toHaveLength(2);
      expect(delays[1]).toBeGreaterThan(delays[0]);
    } else {
      await new Promise((done) => setTimeout(done, 100));
      expect(files.has("attachments/late.png")).toBe(false);
      expect(delays).toEqual([]);
    }
    r.stop();
  });

  it("stops trying a failed listing again once stopped", async () => {
    const vaultId = await freshVault("retry-stop");
    await teammate.uploadBlob({ vaultId, relPath: "attachments/late.png", bytes: bytes("LATE"), mime: "image/png" });
    srv.faults.add({ path: /^\/api\/vaults\/[^/]+\/blobs$/, method: "GET", status: 503, times: 1 });
    const r = new AttachmentReconciler(attachmentDeps(me, scopes.begin({ vaultPath: "/vault", vaultEpoch: EPOCH }), vaultId), {
      setTimeoutImpl: (fn) => setTimeout(fn, 50),
    });
    await r.reconcile();
    r.stop();
    await new Promise((done) => setTimeout(done, 150));
    expect(core.callsOf("list_attachments")).toHaveLength(1);
    expect(files.has("attachments/late.png")).toBe(false);
  });

  it("writes nothing into a vault opened since the scope began", async () => {
    const vaultId = await freshVault("stale");
    await teammate.uploadBlob({ vaultId, relPath: "attachments/late.png", bytes: bytes("LATE"), mime: "image/png" });
    const r = reconcilerFor(vaultId);
    srv.faults.add({ path: "/api/blobs/*", delayMs: 150 });
    const running = r.reconcile();
    await vi.waitFor(() => expect(core.callsOf("list_attachments")).toHaveLength(1));
    scopes.begin({ vaultPath: "/other", vaultEpoch: EPOCH + 1 });
    expect(await running).toEqual({ uploaded: 0, downloaded: 0 });
    expect(core.callsOf("write_binary_file")).toEqual([]);
  });
});
