// @vitest-environment node
// The session object against the double: e-mail sign-up, restore, sign-out,
// and a Google sign-in whose browser is a redirect-following fetch and whose
// loopback listener is a small Node server standing in for the core's.
import { createServer, type Server } from "node:http";
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import { doubleInstalled, startDouble, type RunningDouble } from "../server/testDouble";
import { installFakeCore, keychainHandlers, type FakeCore } from "../testkit";
import { AuthSession } from "./AuthSession";

let srv: RunningDouble;
let core: FakeCore;
let listener: Server;
let arrived: (code: string) => void;
const keychain = new Map<string, string>();

describe.skipIf(!doubleInstalled)("the session against the double", () => {
  beforeAll(async () => {
    srv = await startDouble();
    listener = createServer((req, res) => {
      const q = new URL(req.url!, "http://127.0.0.1").searchParams;
      res.end("ok");
      if (q.get("state") === "st-1" && q.get("code")) arrived(q.get("code")!);
    });
    await new Promise<void>((r) => listener.listen(0, "127.0.0.1", r));
  });
  afterAll(async () => {
    listener?.close();
    await srv?.stop();
  });
  afterEach(() => core.uninstall());

  function native() {
    const code = new Promise<string>((r) => (arrived = r));
    core = installFakeCore({
      get_server_url: srv.url,
      set_server_url: null,
      ...keychainHandlers(keychain),
      google_oauth_listen: () => ({ port: (listener.address() as { port: number }).port, state: "st-1" }),
      // The browser: follows every redirect of the provider's page to the loopback address.
      "plugin:opener|open_url": async (a) => {
        await fetch(a.url as string);
        return null;
      },
      google_oauth_await: () => code,
    });
  }

  it("signs up, restores on the next start, and signs out", async () => {
    native();
    const first = new AuthSession();
    await first.init();
    await first.signUp({ name: "Ann", email: "ann@example.test", password: "correct horse battery" });
    const key = `session-v2:${srv.url}`;
    expect(keychain.get(key)).toBe(first.api.getToken());
    const next = new AuthSession();
    expect((await next.init())?.user.email).toBe("ann@example.test");
    await next.signOut();
    expect(keychain.has(key)).toBe(false);
    expect(await new AuthSession().init()).toBeNull();
  });

  it("completes a Google sign-in through the finish page and the code exchange", async () => {
    native();
    const s = new AuthSession();
    await s.init();
    const user = await s.signInWithGoogle();
    expect(user.email).toBe("google.user@example.test");
    expect(keychain.get(`session-v2:${srv.url}`)).toBe(s.api.getToken());
    expect((await s.currentSession())?.user.email).toBe("google.user@example.test");
  });
});
