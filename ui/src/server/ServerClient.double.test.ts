// @vitest-environment node
// One real round trip of each endpoint family against the running double.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { ApiError } from "./apiError";
import { docIdOf } from "./records";
import { ServerClient } from "./ServerClient";
import { doubleInstalled, startDouble, type RunningDouble } from "./testDouble";

let srv: RunningDouble;
let owner: ServerClient;
let orgId: string;
let vaultId: string;
const stamp = `${process.pid}-${Date.now()}`;

describe.skipIf(!doubleInstalled)("the client against the double", () => {
  beforeAll(async () => {
    srv = await startDouble();
    owner = new ServerClient({ baseUrl: `${srv.url}/` });
    await owner.signUp({ name: "Owner", email: `owner-${stamp}@example.test`, password: "correct horse battery" });
  });
  afterAll(() => srv?.stop());

  it("accounts: sign-up keeps the header token, the session reads back, a wrong password is the server's message", async () => {
    expect(owner.getToken()).toMatch(/\S{16,}/);
    const session = await owner.getSession();
    expect(session?.user.email).toBe(`owner-${stamp}@example.test`);
    await owner.updateUser({ name: "Owner Two", image: null });
    expect((await owner.getSession())?.user.name).toBe("Owner Two");
    expect(await owner.getAuthMethods()).toEqual({ emailPassword: true, google: true });

    const other = new ServerClient({ baseUrl: srv.url });
    const e = await other.signIn({ email: `owner-${stamp}@example.test`, password: "wrong password!" }).catch((x) => x);
    expect(e).toBeInstanceOf(ApiError);
    expect([e.status, typeof e.message]).toEqual([401, "string"]);
    expect(e.message).not.toMatch(/^HTTP /);
  });

  it("organisations: create, list once, activate, members, invitations and the join code", async () => {
    const org = await owner.createOrganization({ name: "Team", slug: `team-${stamp}` });
    orgId = org.id;
    await owner.setActiveOrganization(orgId);
    expect((await owner.getSession())?.activeOrganizationId).toBe(orgId);
    expect((await owner.listOrganizations()).map((o) => o.id)).toEqual([orgId]);
    const members = await owner.listMembers(orgId);
    expect(members.map((m) => m.role)).toEqual(["owner"]);
    await owner.inviteMember({ email: `guest-${stamp}@example.test`, role: "member", organizationId: orgId });
    expect((await owner.listInvitations(orgId)).map((i) => i.email)).toEqual([`guest-${stamp}@example.test`]);

    const guest = new ServerClient({ baseUrl: srv.url });
    await guest.signUp({ name: "Guest", email: `guest-${stamp}@example.test`, password: "correct horse battery" });
    expect((await guest.listUserInvitations()).length).toBe(1);
    const joined = await guest.joinVault(await owner.getJoinCode());
    expect(joined).toMatchObject({ organizationId: orgId, alreadyMember: false });
    const guestId = (await guest.getSession())!.user.id;
    await owner.updateMemberRole(orgId, guestId, "admin");
    expect((await owner.listMembers(orgId)).find((m) => m.userId === guestId)?.role).toBe("admin");
  });

  it("vaults and the registry: folders and notes with encoded ids, tombstones after deletion", async () => {
    const vault = await owner.createVault({ name: "Team", organizationId: orgId });
    vaultId = vault.id;
    expect((await owner.listVaults()).map((v) => v.id)).toContain(vaultId);
    expect((await owner.updateVaultSettings(vaultId, { rootFrozen: true })).rootFrozen).toBe(true);
    const frozen = await owner.createNote({ vaultId, relPath: "Top.md", title: "Top", folderId: null }).catch((e) => e);
    expect(frozen).toBeInstanceOf(ApiError);
    expect((await owner.updateVaultSettings(vaultId, { rootFrozen: false })).rootFrozen).toBe(false);
    const folder = await owner.createFolder({ vaultId, name: "Ideas", path: "Ideas", parentId: null });
    const note = await owner.createNote({ vaultId, relPath: "Ideas/One.md", title: "One", folderId: folder.id });
    const docId = docIdOf(note)!;
    expect((await owner.listNotes(vaultId)).map((n) => docIdOf(n))).toEqual([docId]);
    const tree = await owner.listAccessTree(vaultId);
    expect(tree.folders.map((f) => f.path)).toEqual(["Ideas"]);
    await owner.deleteNote(docId);
    const registry = await owner.listNoteRegistry(vaultId);
    expect(registry.notes).toEqual([]);
    expect(Array.isArray(registry.tombstones)).toBe(true);
    const gone = await owner.deleteFolder("no/such id").catch((e) => e);
    expect(gone).toBeInstanceOf(ApiError);
    expect(gone.status).toBe(404);
  });

  it("shares, access and locks", async () => {
    const note = await owner.createNote({ vaultId, relPath: "Locked.md", title: "Locked", folderId: null });
    const share = await owner.createShare({
      resourceType: "file",
      resourceId: docIdOf(note)!,
      principalType: "org",
      permission: "locked",
    });
    expect((await owner.listShares("file", docIdOf(note)!)).map((s) => s.id)).toEqual([share.id]);
    expect((await owner.listVaultLocks(vaultId)).map((s) => s.id)).toContain(share.id);
    expect((await owner.resolveAccess("file", docIdOf(note)!)).members.length).toBeGreaterThan(0);
    await owner.revokeShare(share.id);
    expect(await owner.listShares("file", docIdOf(note)!)).toEqual([]);
  });

  it("versions and checkpoints, with and without a label", async () => {
    const note = await owner.createNote({ vaultId, relPath: "History.md", title: "History", folderId: null });
    expect(await owner.listNoteVersions(docIdOf(note)!)).toEqual(expect.any(Array));
    await owner.createCheckpoint(vaultId);
    await owner.createCheckpoint(vaultId, "Before the move");
    const checkpoints = await owner.listCheckpoints(vaultId);
    expect(checkpoints.map((c) => c.label ?? null)).toContain("Before the move");
    const summary = await owner.revertToCheckpoint(vaultId, checkpoints[0]!.id as string);
    expect(summary).toHaveProperty("docsChanged");
    await owner.deleteCheckpoint(vaultId, checkpoints[0]!.id as string);
    expect((await owner.listCheckpoints(vaultId)).map((c) => c.id)).not.toContain(checkpoints[0]!.id);
  });

  it("MCP tokens, capture and public links", async () => {
    const scoped = await owner.createScopedMcpToken(`cli-${stamp}`, "full");
    expect(scoped.token).toMatch(/^cvm_/);
    expect((await owner.listMcpTokens()).map((t) => t.id)).toContain(scoped.id);
    await owner.revokeMcpToken(scoped.id as string);
    expect(await owner.listMcpOAuthGrants()).toEqual(expect.any(Array));
    expect(await owner.listCaptureFolders(vaultId)).toEqual(expect.any(Array));
    expect(await owner.listCaptureTokens()).toEqual(expect.any(Array));

    const note = await owner.createNote({ vaultId, relPath: "Public.md", title: "Public", folderId: null });
    const docId = docIdOf(note)!;
    expect(await owner.getPublicLink(docId)).toBeNull();
    const link = await owner.createPublicLink(docId);
    expect(link.url).toMatch(/^http/);
    expect((await owner.getPublicLink(docId))?.url).toBe(link.url);
    await owner.revokePublicLink(docId);
    expect(await owner.getPublicLink(docId)).toBeNull();
  });

  it("sync tokens for a note and the vault", async () => {
    const note = await owner.createNote({ vaultId, relPath: "Synced.md", title: "Synced", folderId: null });
    expect(await owner.syncToken(docIdOf(note)!)).toEqual({ token: expect.any(String), readOnly: false });
    expect((await owner.vaultSyncToken(vaultId)).token).toEqual(expect.any(String));
  });

  it("blobs: an upload without type or name, listed and downloaded byte for byte", async () => {
    const bytes = Uint8Array.from([0, 1, 2, 250, 255]);
    const uploaded = (await owner.uploadBlob({ vaultId, relPath: "attachments/a b.bin", bytes })) as { id: string };
    const listed = await owner.listVaultBlobs(vaultId);
    expect(listed.map((b) => b.id)).toContain(uploaded.id);
    expect(await owner.downloadBlob(uploaded.id)).toEqual(bytes);
    const missing = await owner.downloadBlob("nope").catch((e) => e);
    expect(missing).toBeInstanceOf(ApiError);
    expect(missing.status).toBe(404);
  });

  it("a switched-on fault reaches the caller as ApiError; sign-out clears the token even then", async () => {
    srv.faults.status("/api/auth/sign-out", 503, { times: 1 });
    const e = await owner.signOut().catch((x) => x);
    expect(e).toBeInstanceOf(ApiError);
    expect(e.status).toBe(503);
    expect(owner.getToken()).toBeNull();
    expect(await owner.getSession()).toBeNull();
  });
});
