import { afterEach, describe, expect, it } from "vitest";
import { DEFAULT_SERVER_URL, type ScriptedAnswer } from "../server";
import { recordingFetch, type RecordedRequest } from "../server/recordingFetch";
import { installFakeCore, keychainHandlers, settle, type FakeCore } from "../testkit";
import { AuthSession, StaleSignInError } from "./AuthSession";
import { callbackAddress, loopbackAddress } from "./googleAddresses";

const A = "https://a.test";
const B = "https://b.test";
let core: FakeCore | undefined;
afterEach(() => core?.uninstall());

// A keychain and a settings file in memory, behind the fake command layer.
function fakeNative(stored: string | null, entries: Record<string, string> = {}) {
  const keychain = new Map(Object.entries(entries));
  const settings = { url: stored };
  core = installFakeCore({
    get_server_url: () => settings.url,
    set_server_url: (a) => {
      settings.url = a.url as string | null;
      return null;
    },
    ...keychainHandlers(keychain),
  });
  return { keychain, settings, core };
}

const user = (id: string) => ({ id, name: id, email: `${id}@x.test` });
// Servers that know one token each and answer get-session for it.
function servers(tokens: Record<string, string>, extra: (r: RecordedRequest) => ScriptedAnswer | null = () => null) {
  return recordingFetch((r) => {
    const more = extra(r);
    if (more) return more;
    const origin = new URL(r.url).origin;
    if (r.url.endsWith("/api/auth/get-session")) {
      return r.headers.authorization === `Bearer ${tokens[origin]}`
        ? { body: { user: user(origin), session: { activeOrganizationId: null } } }
        : { status: 401 };
    }
    return { status: 404 };
  });
}

describe("restoring the sign-in", () => {
  it("a first start uses the default server and sends nothing without a token", async () => {
    const { core } = fakeNative(null);
    const rec = servers({});
    const s = new AuthSession({ fetchImpl: rec.fetchImpl });
    expect(await s.init()).toBeNull();
    expect(s.getServerUrl()).toBe(DEFAULT_SERVER_URL);
    expect(core.callsOf("keychain_get")[0]!.args).toEqual({ serviceKey: `session-v2:${DEFAULT_SERVER_URL}` });
    expect(rec.requests).toHaveLength(0);
  });

  it("a padded stored address gives the trimmed key", async () => {
    const { core } = fakeNative("https://example.test/ ");
    const s = new AuthSession({ fetchImpl: servers({}).fetchImpl });
    await s.init();
    expect(core.callsOf("keychain_get")[0]!.args.serviceKey).toBe("session-v2:https://example.test");
    expect(s.api.getBaseUrl()).toBe("https://example.test");
  });

  it("a server that is down keeps the token; the next start signs in", async () => {
    const { keychain } = fakeNative(A, { [`session-v2:${A}`]: "tA" });
    const down = new AuthSession({ fetchImpl: () => Promise.reject(new TypeError("Load failed")) });
    expect(await down.init()).toBeNull();
    expect(keychain.get(`session-v2:${A}`)).toBe("tA");
    const up = new AuthSession({ fetchImpl: servers({ [A]: "tA" }).fetchImpl });
    expect((await up.init())?.user.id).toBe(A);
  });

  it.each([401, 403])("a restore answered %i forgets the token", async (status) => {
    const { keychain, core } = fakeNative(A, { [`session-v2:${A}`]: "tA" });
    const s = new AuthSession({ fetchImpl: recordingFetch({ status }).fetchImpl });
    expect(await s.init()).toBeNull();
    expect(keychain.has(`session-v2:${A}`)).toBe(false);
    expect(core.callsOf("keychain_delete")[0]!.args).toEqual({ serviceKey: `session-v2:${A}` });
    expect(s.api.getToken()).toBeNull();
  });

  it("a 500 keeps the token too", async () => {
    const { keychain } = fakeNative(A, { [`session-v2:${A}`]: "tA" });
    expect(await new AuthSession({ fetchImpl: recordingFetch({ status: 500 }).fetchImpl }).init()).toBeNull();
    expect(keychain.get(`session-v2:${A}`)).toBe("tA");
  });
});

describe("switching servers", () => {
  it("signs in at once where a token is stored, and back again, leaving both entries", async () => {
    const { keychain, settings } = fakeNative(A, { [`session-v2:${A}`]: "tA", [`session-v2:${B}`]: "tB" });
    const rec = servers({ [A]: "tA", [B]: "tB" });
    const s = new AuthSession({ fetchImpl: rec.fetchImpl });
    expect((await s.init())?.user.id).toBe(A);
    expect((await s.setServerUrl(` ${B}// `))?.user.id).toBe(B);
    expect(settings.url).toBe(B);
    expect(rec.last().url).toBe(`${B}/api/auth/get-session`);
    expect((await s.setServerUrl(A))?.user.id).toBe(A);
    expect([...keychain.keys()].sort()).toEqual([`session-v2:${A}`, `session-v2:${B}`]);
  });

  it("an empty address stores the default explicitly", async () => {
    const { settings } = fakeNative(A);
    const s = new AuthSession({ fetchImpl: servers({}).fetchImpl });
    await s.setServerUrl("  ");
    expect(settings.url).toBe(DEFAULT_SERVER_URL);
    expect(s.getServerUrl()).toBe(DEFAULT_SERVER_URL);
  });

  it("refuses plain http to another machine and keeps everything as it was", async () => {
    const { settings, core } = fakeNative(A);
    const s = new AuthSession({ fetchImpl: servers({}).fetchImpl });
    await s.init();
    await expect(s.setServerUrl("http://192.168.1.5:3010")).rejects.toThrow(/Plain http:\/\/ isn't encrypted/);
    expect(core.callsOf("set_server_url")).toHaveLength(0);
    expect([settings.url, s.getServerUrl()]).toEqual([A, A]);
    await s.setServerUrl("http://127.0.0.1:3010");
    expect(settings.url).toBe("http://127.0.0.1:3010");
  });
});

describe("switching servers while a request is out", () => {
  it("a restore overtaken by a switch sends the old token nowhere and touches nothing", async () => {
    const { core } = fakeNative(A, { [`session-v2:${A}`]: "tA", [`session-v2:${B}`]: "tB" });
    const keys = new Map([[`session-v2:${A}`, "tA"], [`session-v2:${B}`, "tB"]]);
    core.handle("keychain_get", undefined);
    const rec = servers({ [A]: "tA", [B]: "tB" });
    const s = new AuthSession({ fetchImpl: rec.fetchImpl });
    const first = s.init();
    const readingA = await core.nextAfterSettle("keychain_get");
    const switched = s.setServerUrl(B);
    await settle();
    const readingB = core.pending("keychain_get")[1]!;
    expect(readingB.args.serviceKey).toBe(`session-v2:${B}`);
    readingB.resolve(keys.get(readingB.args.serviceKey as string));
    expect((await switched)?.user.id).toBe(B);
    readingA.resolve(keys.get(readingA.args.serviceKey as string));
    expect(await first).toBeNull();
    expect(rec.requests.map((r) => r.headers.authorization)).toEqual(["Bearer tB"]);
    expect(s.api.getToken()).toBe("tB");
    expect(core.callsOf("keychain_delete")).toHaveLength(0);
  });

  it("an e-mail sign-in answered after a switch installs and stores nothing", async () => {
    const { core, keychain } = fakeNative(A);
    let answer!: () => void;
    const rec = recordingFetch((r) =>
      r.url.endsWith("/sign-in/email")
        ? new Promise((done) => (answer = () => done({ headers: { "set-auth-token": "tA" }, body: { user: user("u") } })))
        : { status: 401 },
    );
    const s = new AuthSession({ fetchImpl: rec.fetchImpl });
    await s.init();
    const signing = s.signIn({ email: "e", password: "p" }).catch((e) => e);
    await settle();
    await s.setServerUrl(B);
    answer();
    expect(await signing).toBeInstanceOf(StaleSignInError);
    expect(s.api.getToken()).toBeNull();
    expect(core.callsOf("keychain_set")).toHaveLength(0);
    expect([...keychain.keys()]).toEqual([]);
  });
});

describe("e-mail sign-in and sign-out", () => {
  it("stores the token under the server's key and yields the user", async () => {
    const { keychain } = fakeNative(A);
    const s = new AuthSession({
      fetchImpl: recordingFetch({ headers: { "set-auth-token": "t1" }, body: { user: user("u") } }).fetchImpl,
    });
    await s.init();
    expect(await s.signIn({ email: "e", password: "p" })).toEqual(user("u"));
    expect(keychain.get(`session-v2:${A}`)).toBe("t1");
  });

  it("a failed keychain write fails the sign-in", async () => {
    const { core } = fakeNative(A);
    core.handle("keychain_set", () => Promise.reject("keychain set (session-v2:https://a.test): no service"));
    const s = new AuthSession({ fetchImpl: recordingFetch({ body: { user: user("u"), token: "t" } }).fetchImpl });
    await s.init();
    await expect(s.signUp({ name: "n", email: "e", password: "p" })).rejects.toBe(
      "keychain set (session-v2:https://a.test): no service",
    );
  });

  it("signing out offline forgets the token locally, then reports the failure", async () => {
    const { keychain } = fakeNative(A, { [`session-v2:${A}`]: "tA" });
    let online = true;
    const rec = servers({ [A]: "tA" });
    const s = new AuthSession({
      fetchImpl: (u, i) => (online ? rec.fetchImpl(u, i) : Promise.reject(new TypeError("Load failed"))),
    });
    await s.init();
    online = false;
    await expect(s.signOut()).rejects.toThrow("Load failed");
    expect(s.api.getToken()).toBeNull();
    expect(keychain.has(`session-v2:${A}`)).toBe(false);
  });
});

describe("Google sign-in", () => {
  const social = (r: RecordedRequest): ScriptedAnswer | null => {
    if (r.url.endsWith("/api/auth/sign-in/social")) return { body: { url: `${new URL(r.url).origin}/idp?x=1` } };
    if (r.url.endsWith("/api/desktop-auth/exchange")) return { body: { user: user("g"), token: "tG" } };
    return null;
  };

  it("encodes the state, then the whole loopback address once more", () => {
    const loop = loopbackAddress(4711, "a&b=c");
    expect(loop).toBe("http://127.0.0.1:4711/cb?state=a%26b%3Dc");
    expect(callbackAddress(A, loop)).toBe(
      `${A}/api/desktop-auth/finish?redirect=http%3A%2F%2F127.0.0.1%3A4711%2Fcb%3Fstate%3Da%2526b%253Dc`,
    );
  });

  it("listens, opens the provider's page, awaits the code and exchanges it", async () => {
    const { keychain, core } = fakeNative(A);
    core.handle("google_oauth_listen", { port: 4711, state: "s-1" });
    core.handle("plugin:opener|open_url", null);
    core.handle("google_oauth_await", "code-1");
    const rec = servers({}, social);
    const s = new AuthSession({ fetchImpl: rec.fetchImpl });
    await s.init();
    expect(await s.signInWithGoogle()).toEqual(user("g"));
    const [socialReq, exchange] = rec.requests;
    expect(JSON.parse(socialReq!.body as string)).toEqual({
      provider: "google",
      callbackURL: callbackAddress(A, loopbackAddress(4711, "s-1")),
    });
    expect(core.callsOf("plugin:opener|open_url")[0]!.args).toEqual({ url: `${A}/idp?x=1` });
    expect([exchange!.url, JSON.parse(exchange!.body as string)]).toEqual([`${A}/api/desktop-auth/exchange`, { code: "code-1" }]);
    expect(s.api.getToken()).toBe("tG");
    expect(keychain.get(`session-v2:${A}`)).toBe("tG");
  });

  it.each(["while the browser is open", "while the code is being exchanged"])(
    "an attempt whose server was switched %s sends, stores and installs nothing",
    async (when) => {
      const { keychain, core } = fakeNative(A);
      core.handle("google_oauth_listen", { port: 4711, state: "s-1" });
      core.handle("plugin:opener|open_url", null);
      let release!: () => void;
      const exchanging = new Promise<void>((r) => (release = r));
      const rec = servers({}, (r) => {
        if (r.url.endsWith("/api/desktop-auth/exchange")) return exchanging.then(() => social(r)!) as never;
        return social(r);
      });
      const s = new AuthSession({ fetchImpl: rec.fetchImpl });
      await s.init();
      const attempt = s.signInWithGoogle();
      const outcome = attempt.then(
        () => "signed in",
        (e) => e,
      );
      const waiting = await core.nextAfterSettle("google_oauth_await");
      if (when === "while the browser is open") {
        await s.setServerUrl(B);
        waiting.resolve("code-1");
        release();
      } else {
        waiting.resolve("code-1");
        await settle();
        await s.setServerUrl(B);
        release();
      }
      expect(await outcome).toBeInstanceOf(StaleSignInError);
      expect(rec.requests.filter((r) => r.url.startsWith(B) && !r.url.endsWith("/get-session"))).toEqual([]);
      expect(core.callsOf("keychain_set")).toHaveLength(0);
      expect([...keychain.keys()]).toEqual([]);
      expect(s.api.getToken()).toBeNull();
      expect(s.getServerUrl()).toBe(B);
    },
  );
});
