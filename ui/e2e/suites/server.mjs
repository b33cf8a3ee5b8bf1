// The team server from the real program, against the team-server double on
// 127.0.0.1: cross-origin requests from the page (preflight, the sign-in
// token header), the connection check with the native probe and the web
// view's sockets, and a Google sign-in through the real loopback listener,
// with this test standing in for the browser the opener would start. The
// token must land in the keyring of the test's own D-Bus session.
import { spawnSync } from "node:child_process";
import { chmodSync, existsSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";

export const name = "server";

const here = dirname(fileURLToPath(import.meta.url));
const doubleEntry = resolve(here, "../../../testserver/index.mjs");
const APP_ORIGIN = "corvelle://localhost";
const SERVICE = "pro.karrowind.velkor";

// The opener hands http(s) URLs to the desktop's default handler: here a
// script that writes them down, registered for both schemes.
function installFakeBrowser(env, root) {
  const log = join(root, "opened-urls.txt");
  const bin = join(root, "fake-browser");
  writeFileSync(bin, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${log}'\n`);
  chmodSync(bin, 0o755);
  const apps = join(env.XDG_DATA_HOME, "applications");
  mkdirSync(apps, { recursive: true });
  writeFileSync(
    join(apps, "corvelle-test-browser.desktop"),
    `[Desktop Entry]\nType=Application\nName=Test browser\nExec=${bin} %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\nNoDisplay=true\n`,
  );
  writeFileSync(
    join(env.XDG_CONFIG_HOME, "mimeapps.list"),
    "[Default Applications]\nx-scheme-handler/http=corvelle-test-browser.desktop\nx-scheme-handler/https=corvelle-test-browser.desktop\n",
  );
  return () => (existsSync(log) ? readFileSync(log, "utf8").split("\n").filter(Boolean) : []);
}

export async function run({ launch, check, expect, waitFor, env, root }) {
  if (!existsSync(resolve(here, "../../../testserver/node_modules/ws"))) {
    await check("team server from the page", async () => "the team-server double is not installed");
    return;
  }
  const { startTestServer } = await import(doubleEntry);
  const srv = await startTestServer();
  const openedUrls = installFakeBrowser(env, root);
  const keyring = process.env.CORVELLE_TEST_KEYRING === "1" && process.env.DBUS_SESSION_BUS_ADDRESS;
  const extraEnv = keyring ? { DBUS_SESSION_BUS_ADDRESS: process.env.DBUS_SESSION_BUS_ADDRESS } : {};
  const session = (body, ...args) => (d) =>
    d.execAsync(`const a = window.__CORVELLE_AUTOMATION__.authSession; ${body}`, ...args);

  try {
    await launch(async (d) => {
      await check("the page points the session at the double and saves the address", async () => {
        const url = await session("await a.setServerUrl(args[0]); return a.getServerUrl();", `${srv.url}/`)(d);
        expect(url === srv.url, `session address ${url}`);
        const stored = await d.invoke("get_server_url");
        expect(stored.ok && stored.value === srv.url, JSON.stringify(stored));
      });

      await check("a cross-origin sign-up passes the preflight and reads set-auth-token", async () => {
        const seen = srv.state.requests.length;
        const r = await session(
          `const r = await a.api.request("POST", "/api/auth/sign-up/email", {
             body: { name: "Page", email: "page@example.test", password: "correct horse battery" }, captureAuthToken: true });
           a.api.setToken(r.authToken);
           const s = await a.currentSession();
           return { authToken: r.authToken, bodyToken: r.data.token, email: s && s.user.email };`,
        )(d);
        expect(typeof r.authToken === "string" && r.authToken === r.bodyToken, JSON.stringify(r));
        expect(r.email === "page@example.test", JSON.stringify(r));
        const log = srv.state.requests.slice(seen);
        const preflight = log.find((e) => e.method === "OPTIONS" && e.path === "/api/auth/sign-up/email");
        expect(preflight && preflight.origin === APP_ORIGIN, `requests ${JSON.stringify(log.map((e) => [e.method, e.path, e.origin]))}`);
        const authorized = log.find((e) => e.method === "GET" && e.path === "/api/auth/get-session");
        expect(authorized && authorized.authorized && authorized.origin === APP_ORIGIN, JSON.stringify(authorized));
      });

      await check("the connection check finds the double ready: native probe, both sockets of the web view", async () => {
        const r = await d.execAsync(
          "return window.__CORVELLE_AUTOMATION__.runConnectionCheck(args[0]);",
          srv.url,
        );
        expect(r.http.kind === "ok" && r.http.server.version === srv.state.config.version, JSON.stringify(r.http));
        expect(JSON.stringify(r.ws.map((l) => [l.channel, l.outcome.kind])) === '[["editing","ok"],["vault","ok"]]', JSON.stringify(r.ws));
        srv.faults.status("/vault-sync", 502);
        const blocked = await d.execAsync("return window.__CORVELLE_AUTOMATION__.runConnectionCheck(args[0]);", srv.url);
        srv.faults.clear();
        expect(blocked.ws[1].outcome.kind === "blocked", JSON.stringify(blocked.ws));
      });

      await check("Google sign-in completes through the real loopback listener", async () => {
        await session(
          `window.__googleAttempt = a.signInWithGoogle().then(
             (u) => ({ ok: true, email: u.email }), (e) => ({ ok: false, error: String(e && e.message || e) }));
           return true;`,
        )(d);
        const [url] = await waitFor(() => openedUrls().length && openedUrls(), 10000, "the opener to start the browser");
        expect(url.startsWith(`${srv.url}/`), `opened ${url}`);
        // The browser: follows the provider page, the server's callback and
        // the finish page to the loopback address.
        const landing = await fetch(url);
        const page = await landing.text();
        expect(landing.url.startsWith("http://127.0.0.1:") && new URL(landing.url).pathname === "/cb", landing.url);
        expect(landing.status === 200 && page.includes("<title>Signed in · Corvelle</title>"), `${landing.status} ${page.slice(0, 120)}`);
        const outcome = await waitFor(() => d.execAsync("return window.__googleAttempt;").then((v) => v ?? null), 10000, "the sign-in");
        expect(outcome.ok && outcome.email === "google.user@example.test", JSON.stringify(outcome));
      });

      await check("the Google token lands in the keyring of the test's D-Bus session", async () => {
        if (!keyring) return "no private keyring session (run inside scripts/with-keyring.sh)";
        const token = await session("return a.api.getToken();")(d);
        const looked = spawnSync("secret-tool", ["lookup", "service", SERVICE, "username", `session-v2:${srv.url}`], {
          encoding: "utf8",
          env: process.env,
        });
        expect(looked.status === 0 && looked.stdout === token, `secret-tool ${looked.status} ${looked.stderr}`);
        const restored = await session("return (await a.init())?.user.email ?? null;")(d);
        expect(restored === "google.user@example.test", `restored ${restored}`);
      });
    }, extraEnv);
  } finally {
    await srv.stop();
  }
}
