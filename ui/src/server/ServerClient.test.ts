import { describe, expect, it } from "vitest";
import { ApiError, errorText } from "./apiError";
import { newClientId } from "./clientId";
import { DEFAULT_SERVER_URL, serverUrlOrDefault } from "./defaults";
import { docIdOf, isRootFrozen, lastEditedOf, principalTypeOf, relPathOf } from "./records";
import { recordingFetch, type ScriptedAnswer } from "./recordingFetch";
import { ServerClient } from "./ServerClient";

const BASE = "https://srv.test";

function client(answer: ScriptedAnswer | Parameters<typeof recordingFetch>[0] = {}, token: string | null = "tok") {
  const rec = recordingFetch(answer);
  const c = new ServerClient({ baseUrl: BASE, token, fetchImpl: rec.fetchImpl, clientId: "cid" });
  return { c, rec };
}

async function failure(p: Promise<unknown>): Promise<ApiError> {
  try {
    await p;
  } catch (e) {
    return e as ApiError;
  }
  throw new Error("expected a failure");
}

describe("base address", () => {
  it.each([
    ["https://srv.test///", "https://srv.test"],
    ["https://srv.test/base/", "https://srv.test/base"],
  ])("stores %s as %s", (given, stored) => {
    expect(new ServerClient({ baseUrl: given }).getBaseUrl()).toBe(stored);
    const c = new ServerClient();
    c.setBaseUrl(given);
    expect(c.getBaseUrl()).toBe(stored);
  });

  it("defaults to the build setting; blank addresses fall back to it", () => {
    expect(DEFAULT_SERVER_URL).toMatch(/^https:\/\//);
    expect(new ServerClient().getBaseUrl()).toBe(DEFAULT_SERVER_URL);
    expect(serverUrlOrDefault("   ")).toBe(DEFAULT_SERVER_URL);
    expect(serverUrlOrDefault("")).toBe(DEFAULT_SERVER_URL);
    expect(serverUrlOrDefault(" https://a.test// ")).toBe("https://a.test");
  });

  it("requests go to the base followed by the path, with the MCP address beside it", async () => {
    const rec = recordingFetch({ body: { vaults: [] } });
    const c = new ServerClient({ baseUrl: "http://127.0.0.1:9/pre/", fetchImpl: rec.fetchImpl });
    await c.listVaults();
    expect(rec.last().url).toBe("http://127.0.0.1:9/pre/api/vaults");
    expect(rec.last().headers.origin).toBe("http://127.0.0.1:9");
    expect(c.mcpUrl()).toBe("http://127.0.0.1:9/pre/api/mcp");
  });
});

describe("request headers and bodies", () => {
  it("sends Accept, the client id and the token; Content-Type only with a body", async () => {
    const { c, rec } = client({ body: {} });
    await c.listMcpConnections();
    expect(rec.last().headers).toEqual({
      accept: "application/json",
      "x-quorin-origin": "cid",
      origin: BASE,
      authorization: "Bearer tok",
    });
    expect(rec.last().body).toBeUndefined();
    await c.setActiveOrganization("o1");
    expect(rec.last().headers["content-type"]).toBe("application/json");
    expect(JSON.parse(rec.last().body as string)).toEqual({ organizationId: "o1" });
  });

  it("sends no Authorization without a token", async () => {
    const { c, rec } = client({ body: [] }, null);
    await c.listOrganizations();
    expect(rec.last().headers.authorization).toBeUndefined();
  });

  // method, path (with query) and body of calls whose shape has a rule of its own
  const shapes: Array<[string, (c: ServerClient) => Promise<unknown>, string, unknown]> = [
    ["listMembers without an org sends no query", (c) => c.listMembers(), "GET /api/auth/organization/list-members", undefined],
    ["listMembers with an org", (c) => c.listMembers("o 1"), "GET /api/auth/organization/list-members?organizationId=o+1", undefined],
    ["listInvitations without an org", (c) => c.listInvitations(), "GET /api/auth/organization/list-invitations", undefined],
    ["createCheckpoint without a label sends {}", (c) => c.createCheckpoint("v1"), "POST /api/vaults/v1/checkpoints", {}],
    ["createCheckpoint with a label", (c) => c.createCheckpoint("v1", "Before"), "POST /api/vaults/v1/checkpoints", { label: "Before" }],
    ["a full-scope MCP token sends no folderId", (c) => c.createScopedMcpToken("n", "full"), "POST /api/mcp/tokens", { name: "n", scope: "full" }],
    ["an inbox MCP token names its folder", (c) => c.createScopedMcpToken("n", "inbox", "f1"), "POST /api/mcp/tokens", { name: "n", scope: "inbox", folderId: "f1" }],
    ["a / in a document id travels as %2F", (c) => c.listNoteVersions("a/b c"), "GET /api/notes/a%2Fb%20c/versions", undefined],
    ["version numbers become text", (c) => c.revertNoteToVersion("d", 3), "POST /api/notes/d/versions/3/revert", undefined],
    ["member paths encode both ids", (c) => c.updateMemberRole("o/1", "u 2", "admin"), "PATCH /api/orgs/o%2F1/members/u%202", { role: "admin" }],
    ["public links are created without a body", (c) => c.createPublicLink("d/1"), "POST /api/notes/d%2F1/public-link", undefined],
    ["vault shares are shares of the organisation", (c) => c.listVaultShares("o1"), "GET /api/shares?resourceType=vault&resourceId=o1", undefined],
    ["a note without a known id sends none", (c) => c.createNote({ vaultId: "v", relPath: "a.md", title: "A", folderId: null }), "POST /api/notes", { vaultId: "v", relPath: "a.md", title: "A", folderId: null }],
    ["sign-out sends {}", (c) => c.signOut(), "POST /api/auth/sign-out", {}],
    ["a checkpoint revert has no body", (c) => c.revertToCheckpoint("v", "c/1"), "POST /api/vaults/v/checkpoints/c%2F1/revert", undefined],
  ];
  it.each(shapes)("%s", async (_name, call, line, body) => {
    const { c, rec } = client({ body: { link: null } });
    await call(c);
    const r = rec.last();
    expect(`${r.method} ${r.url.slice(BASE.length)}`).toBe(line);
    expect(r.body === undefined ? undefined : JSON.parse(r.body as string)).toEqual(body);
    expect(r.headers["content-type"]).toBe(body === undefined ? undefined : "application/json");
  });
});

describe("error answers", () => {
  it.each<[string, ScriptedAnswer, string, unknown]>([
    ["message wins over error", { status: 400, body: { message: "Bad slug", error: "E1" } }, "Bad slug", { message: "Bad slug", error: "E1" }],
    ["a numeric error becomes text", { status: 422, body: { error: 42 } }, "42", { error: 42 }],
    ["a plain-text answer", { status: 502, body: "Bad Gateway" }, "HTTP 502", "Bad Gateway"],
    ["an empty answer", { status: 500 }, "HTTP 500", undefined],
    ["an object without either key", { status: 409, body: { code: "x" } }, "HTTP 409", { code: "x" }],
  ])("%s", async (_name, answer, message, body) => {
    const { c } = client(answer);
    const e = await failure(c.listVaults());
    expect(e).toBeInstanceOf(ApiError);
    expect(e.name).toBe("ApiError");
    expect([e.status, e.message, e.body]).toEqual([answer.status, message, body]);
    expect(errorText(e)).toBe(message);
  });

  it("a network failure is the platform's own error, not ApiError", async () => {
    const c = new ServerClient({ baseUrl: BASE, fetchImpl: () => Promise.reject(new TypeError("Load failed")) });
    const e = await failure(c.listVaults());
    expect(e).not.toBeInstanceOf(ApiError);
    expect(errorText(e)).toBe("Load failed");
    expect(errorText("keychain set (k): no bus")).toBe("keychain set (k): no bus");
  });

  it("an empty success fails methods that read a field, but not the member lists", async () => {
    const { c } = client({ status: 200 });
    await expect(c.listVaults()).rejects.toThrow(Error);
    await expect(c.getJoinCode()).rejects.toThrow(Error);
    expect(await c.listMembers()).toEqual([]);
    expect(await c.listInvitations("o")).toEqual([]);
    expect(await c.listUserInvitations()).toEqual([]);
  });

  it("non-JSON success text is passed through as text", async () => {
    const { c } = client({ body: "plain" });
    expect((await c.request("GET", "/x")).data).toBe("plain");
  });
});

describe("sessions and sign-in", () => {
  it("getSession without a token sends nothing", async () => {
    const { c, rec } = client({}, null);
    expect(await c.getSession()).toBeNull();
    expect(rec.requests).toHaveLength(0);
  });

  it.each<[string, ScriptedAnswer, unknown]>([
    ["401", { status: 401, body: { message: "no" } }, null],
    ["403", { status: 403 }, null],
    ["an empty answer", { status: 200 }, null],
    ["null", { body: "null" }, null],
    ["a user with a session", { body: { user: { id: "u" }, session: { activeOrganizationId: "o" } } }, { user: { id: "u" }, activeOrganizationId: "o" }],
    ["a user without a session", { body: { user: { id: "u" } } }, { user: { id: "u" }, activeOrganizationId: null }],
  ])("getSession answered with %s", async (_name, answer, session) => {
    const { c } = client(answer);
    expect(await c.getSession()).toEqual(session);
  });

  it("getSession answered {} fails with status 0; a 500 fails as it came", async () => {
    expect(await failure(client({ body: {} }).c.getSession())).toMatchObject({ status: 0, message: "Unexpected get-session response shape" });
    expect(await failure(client({ status: 500 }).c.getSession())).toMatchObject({ status: 500 });
  });

  it.each<[string, ScriptedAnswer, string | null]>([
    ["the header token wins over the body's", { headers: { "set-auth-token": "hdr" }, body: { user: { id: "u" }, token: "body" } }, "hdr"],
    ["the body's token without a header", { body: { user: { id: "u" }, token: "body" } }, "body"],
    ["no token at all", { body: { user: { id: "u" } } }, null],
  ])("sign-in: %s", async (_name, answer, token) => {
    const { c, rec } = client(answer, null);
    const result = await c.signIn({ email: "a@b.test", password: "pw" });
    expect(result).toEqual({ user: { id: "u" }, token });
    expect(c.getToken()).toBe(token);
    expect(JSON.parse(rec.last().body as string)).toEqual({ email: "a@b.test", password: "pw" });
  });

  it("a token answered after the client moved to another server is not installed", async () => {
    let answer!: () => void;
    const rec = recordingFetch(
      () => new Promise((done) => (answer = () => done({ headers: { "set-auth-token": "old" }, body: { user: { id: "u" } } }))),
    );
    const c = new ServerClient({ baseUrl: BASE, fetchImpl: rec.fetchImpl });
    const signing = c.signIn({ email: "e", password: "p" });
    await new Promise((r) => setTimeout(r, 0));
    c.setBaseUrl("https://other.test");
    answer();
    expect((await signing).token).toBe("old");
    expect(c.getToken()).toBeNull();
  });

  it("sign-up posts the form and keeps the token", async () => {
    const { c, rec } = client({ headers: { "set-auth-token": "t2" }, body: { user: { id: "u" } } }, null);
    await c.signUp({ name: "N", email: "e", password: "p" });
    expect(rec.last().url).toBe(`${BASE}/api/auth/sign-up/email`);
    expect(c.getToken()).toBe("t2");
  });

  it("sign-out clears the token also when the request fails, and passes the failure on", async () => {
    const c = new ServerClient({ baseUrl: BASE, token: "t", fetchImpl: () => Promise.reject(new Error("offline")) });
    await expect(c.signOut()).rejects.toThrow("offline");
    expect(c.getToken()).toBeNull();
  });

  it.each<[string, ScriptedAnswer, unknown]>([
    ["google offered", { body: { emailPassword: true, google: true } }, { emailPassword: true, google: true }],
    ["password sign-in off", { body: { emailPassword: false } }, { emailPassword: false, google: false }],
    ["a failing server", { status: 500 }, { emailPassword: true, google: false }],
    ["an empty answer", { status: 200 }, { emailPassword: true, google: false }],
  ])("auth methods: %s", async (_name, answer, methods) => {
    expect(await client(answer).c.getAuthMethods()).toEqual(methods);
  });

  it("a social sign-in answer without a URL fails with 500", async () => {
    const { c, rec } = client({ body: { url: "" } });
    expect(await failure(c.socialSignInUrl("google", "cb"))).toMatchObject({
      status: 500,
      message: "Server did not return an authorization URL",
    });
    expect(JSON.parse(rec.last().body as string)).toEqual({ provider: "google", callbackURL: "cb" });
    expect(await client({ body: { url: "https://idp.test/x" } }).c.socialSignInUrl("google", "cb")).toBe("https://idp.test/x");
  });

  it("the desktop code exchange installs the token it returns", async () => {
    const { c } = client({ body: { user: { id: "u" }, token: "t9" } }, null);
    expect(await c.exchangeDesktopCode("k")).toEqual({ user: { id: "u" }, token: "t9" });
    expect(c.getToken()).toBe("t9");
  });
});

describe("answers as the callers read them", () => {
  it("repeated organisations keep only the first record of each id, in place", async () => {
    const { c } = client({ body: [{ id: "a", name: "A1" }, { id: "b", name: "B" }, { id: "a", name: "A2" }] });
    expect(await c.listOrganizations()).toEqual([{ id: "a", name: "A1" }, { id: "b", name: "B" }]);
    expect(await client({ status: 200 }).c.listOrganizations()).toEqual([]);
  });

  it("member lists accept a bare list or a wrapped one", async () => {
    expect(await client({ body: [{ id: "m" }] }).c.listMembers()).toEqual([{ id: "m" }]);
    expect(await client({ body: { members: [{ id: "m" }] } }).c.listMembers()).toEqual([{ id: "m" }]);
  });

  it("registries carry tombstones only when they are a list", async () => {
    expect(await client({ body: { notes: [{ id: "n" }], tombstones: [{ id: "x" }] } }).c.listNoteRegistry("v")).toEqual({
      notes: [{ id: "n" }],
      tombstones: [{ id: "x" }],
    });
    expect(await client({ body: { folders: null, tombstones: {} } }).c.listFolderRegistry("v")).toEqual({
      folders: [],
      tombstones: null,
    });
  });

  it("join results and sync tokens", async () => {
    expect(await client({ body: { organization_id: "o", alreadyMember: true } }).c.joinVault("C")).toMatchObject({
      organizationId: "o",
      alreadyMember: true,
    });
    expect(await client({ body: { token: "s" } }).c.syncToken("d")).toEqual({ token: "s", readOnly: false });
  });

  it("reads records in either case, the first field present winning", () => {
    expect(docIdOf({ doc_id: "a", id: "b" })).toBe("a");
    expect(docIdOf({ id: "b" })).toBe("b");
    expect(relPathOf({ rel_path: "x.md" })).toBe("x.md");
    expect(isRootFrozen({ root_frozen: "true" })).toBe(false);
    expect(isRootFrozen({ rootFrozen: true })).toBe(true);
    expect(principalTypeOf({})).toBe("user");
    expect(lastEditedOf({ last_edited_at: "" })).toBeNull();
    expect(lastEditedOf({ lastEditedAt: 5, last_edited_by: "u" })).toEqual({ userId: "u", name: null, at: 5 });
  });
});

describe("blobs", () => {
  it("an upload without type or name goes out as octet-stream with only the base headers", async () => {
    const { c, rec } = client({ status: 201 });
    const bytes = Uint8Array.from([1, 2, 3]);
    expect(await c.uploadBlob({ vaultId: "v/1", relPath: "attachments/a b.png", bytes })).toEqual({});
    const r = rec.last();
    expect(`${r.method} ${r.url}`).toBe(`POST ${BASE}/api/vaults/v%2F1/blobs`);
    expect(r.headers).toEqual({
      origin: BASE,
      authorization: "Bearer tok",
      "content-type": "application/octet-stream",
      "x-rel-path": "attachments/a b.png",
    });
    expect(r.body).toEqual(bytes);
    expect(r.body).not.toBe(bytes);
  });

  it("an upload names its type and file when given", async () => {
    const { c, rec } = client({ body: { id: "b1" } });
    expect(await c.uploadBlob({ vaultId: "v", relPath: "p", bytes: new Uint8Array(), mime: "image/png", fileName: "a.png" })).toEqual({ id: "b1" });
    expect(rec.last().headers).toMatchObject({ "content-type": "image/png", "x-file-name": "a.png" });
  });

  // fetch refuses a header value with a character above U+00FF
  it.each([
    ["Ωmega ü.png", "UTF-8''%CE%A9mega%20%C3%BC.png"],
    ["日本語 図.png", "UTF-8''%E6%97%A5%E6%9C%AC%E8%AA%9E%20%E5%9B%B3.png"],
    ["ñandú.pdf", "UTF-8''%C3%B1and%C3%BA.pdf"],
    ["x (conflict 1a2b).png", "x (conflict 1a2b).png"],
    ["ü (1)*'.png", "UTF-8''%C3%BC%20%281%29%2A%27.png"],
    ["a%20b.png", "a%20b.png"],
    ["UTF-8''x.png", "UTF-8''UTF-8%27%27x.png"],
  ])("names %s in an ASCII header", async (name, value) => {
    const { c, rec } = client({ body: {} });
    await c.uploadBlob({ vaultId: "v", relPath: `attachments/${name}`, bytes: new Uint8Array(), fileName: name });
    const h = rec.last().headers;
    expect(h["x-file-name"]).toBe(value);
    expect(h["x-rel-path"]).toMatch(/^[\x20-\x7e]+$/);
    const decoded = h["x-rel-path"].startsWith("UTF-8''") ? decodeURIComponent(h["x-rel-path"].slice(7)) : h["x-rel-path"];
    expect(decoded).toBe(`attachments/${name}`);
  });

  it.each<[string, ScriptedAnswer, string]>([
    ["a text error", { status: 413, body: { error: "too big", message: "ignored" } }, "too big"],
    ["a non-text error", { status: 400, body: { error: 7 } }, "HTTP 400"],
    ["an HTML error page", { status: 502, body: "<html>" }, "HTTP 502"],
  ])("upload failure: %s", async (_name, answer, message) => {
    const e = await failure(client(answer).c.uploadBlob({ vaultId: "v", relPath: "p", bytes: new Uint8Array() }));
    expect([e.status, e.message]).toEqual([answer.status, message]);
  });

  it("a download yields the bytes; its failures carry the answer's text", async () => {
    const { c, rec } = client({ body: Uint8Array.from([7, 8]) });
    expect(await c.downloadBlob("b/1")).toEqual(Uint8Array.from([7, 8]));
    expect(rec.last().url).toBe(`${BASE}/api/blobs/b%2F1`);
    expect(rec.last().headers).toEqual({ origin: BASE, authorization: "Bearer tok" });
    expect(await failure(client({ status: 404, body: "no such blob" }).c.downloadBlob("x"))).toMatchObject({
      status: 404,
      message: "no such blob",
      body: undefined,
    });
    expect((await failure(client({ status: 500 }).c.downloadBlob("x"))).message).toBe("HTTP 500");
  });
});

describe("client-origin id", () => {
  it("is a UUID, or the fallback form without a generator", () => {
    expect(newClientId()).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    const saved = Object.getOwnPropertyDescriptor(globalThis, "crypto");
    Object.defineProperty(globalThis, "crypto", { value: { randomUUID: () => { throw new Error("insecure"); } }, configurable: true });
    try {
      expect(newClientId()).toMatch(/^c-[0-9a-z]*-[0-9a-z]+$/);
    } finally {
      Object.defineProperty(globalThis, "crypto", saved!);
    }
  });
});
