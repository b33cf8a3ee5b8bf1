// Signing up, in and out of a team server in the real program, as a user
// would: the sign-in dialog from the home screen against the team-server
// double, the session kept in the OS keyring across a restart, and signing
// out from the account menu of an open vault.
import { existsSync } from "node:fs";
import { dirname, resolve } from "node:path";
import { fileURLToPath } from "node:url";

export const name = "account";

const here = dirname(fileURLToPath(import.meta.url));
const doubleEntry = resolve(here, "../../../testserver/index.mjs");

const EMAIL = "new.user@example.test";
const PASSWORD = "correct horse battery";

const typeInto = (d, elementId, text) => d.request("POST", d.s(`/element/${elementId}/value`), { text });

const state = (d) =>
  d.exec(`const s = window.__CORVELLE_AUTOMATION__.store.getState();
    return {
      home: !!document.querySelector(".vault-picker"),
      layout: !!document.querySelector(".app-shell .app"),
      dialog: !!document.querySelector(".auth-dialog"),
      authStatus: s.authStatus,
      email: s.session ? s.session.user.email : null,
      serverUrl: s.serverUrl,
      vault: s.vault ? s.vault.path : null,
    };`);

const until = (d, waitFor, test, what, ms = 15000) =>
  waitFor(async () => {
    const s = await state(d);
    return test(s) ? s : null;
  }, ms, what);

// Clicks the first element under `css` whose text starts with `text`.
const clickText = (d, css, text) =>
  d.exec(
    `const el = [...document.querySelectorAll(arguments[0])].find((b) => b.textContent.trim().startsWith(arguments[1]));
     if (!el) return false; el.click(); return true;`,
    css,
    text,
  );

// The home screen's "Sign in" link, once it takes clicks: not while the
// sign-in state is still being restored, nor while the hints still rise in
// after the screen's entrance (a click then lands where the link will be).
const signInLink = (d, waitFor) =>
  waitFor(
    async () => {
      const risen = await d.exec(
        `const hint = document.querySelector(".picker-signin");
         return !!hint && hint.getAnimations({ subtree: true }).every((a) => a.playState === "finished");`,
      );
      return risen ? (await d.findAll(".picker-signin button:not([disabled])"))[0] : undefined;
    },
    8000,
    "the sign-in link",
  );

async function fillDialog(d, waitFor, { mode, name }) {
  await waitFor(() => d.exec(`return !!document.querySelector(".auth-dialog .auth-form")`), 8000, "the sign-in dialog");
  if (mode === "sign-up") await clickText(d, ".auth-dialog .segmented button", "Sign up");
  if (name) {
    const nameField = await waitFor(() => d.findAll(".auth-form input[autocomplete=name]").then((f) => f[0]), 3000, "the name field");
    await typeInto(d, nameField, name);
  }
  await typeInto(d, await d.find(".auth-form input[type=email]"), EMAIL);
  await typeInto(d, await d.find(".auth-form input[type=password]"), PASSWORD);
  await d.click(await d.find(".auth-form button[type=submit]"));
}

export async function run({ launch, check, expect, waitFor }) {
  if (!existsSync(resolve(here, "../../../testserver/node_modules/ws"))) {
    await check("signing in to a team server", async () => "the team-server double is not installed");
    return;
  }
  // The session's token lives in the OS keyring; without one no sign-in can work.
  const bus = process.env.CORVELLE_TEST_KEYRING === "1" && process.env.DBUS_SESSION_BUS_ADDRESS;
  if (!bus) {
    await check("signing in to a team server", async () => "no private keyring session (run inside scripts/with-keyring.sh)");
    return;
  }
  const env = { DBUS_SESSION_BUS_ADDRESS: bus };
  const { startTestServer } = await import(doubleEntry);
  const srv = await startTestServer();

  try {
    await launch(async (d) => {
      await check("a new user signs up through the dialog on the home screen", async () => {
        await until(d, waitFor, (s) => s.home && s.authStatus === "signed-out", "the signed-out home screen");
        // what the server address field commits
        await d.execAsync("await window.__CORVELLE_AUTOMATION__.store.getState().setServerUrl(args[0]);", srv.url);
        await d.click(await signInLink(d, waitFor));
        await fillDialog(d, waitFor, { mode: "sign-up", name: "New User" });
        const s = await until(d, waitFor, (v) => v.authStatus === "signed-in" && !v.dialog, "the signed-in home screen");
        expect(s.email === EMAIL && s.serverUrl === srv.url && s.home, JSON.stringify(s));
        const account = [...srv.state.users.values()].find((u) => u.email === EMAIL);
        expect(account && account.name === "New User", "the double holds no such account");
      });
    }, env);

    await launch(async (d) => {
      await check("a restart keeps the session", async () => {
        const s = await until(d, waitFor, (v) => v.authStatus !== "unknown", "the restored sign-in");
        expect(s.authStatus === "signed-in" && s.email === EMAIL && s.serverUrl === srv.url, JSON.stringify(s));
      });

      await check("signing out from the account menu closes the vault and returns home", async () => {
        await d.click(await d.find(".vault-primary-actions .primary.hero"));
        await typeInto(d, await waitFor(() => d.findAll(".new-vault-input").then((f) => f[0]), 5000, "the naming form"), "Team Notes");
        await d.click(await d.find(".new-vault-buttons .primary"));
        await until(d, waitFor, (v) => v.layout && v.vault !== null, "the new vault's layout");
        await d.click(await waitFor(() => d.findAll(".identity-bar").then((f) => f[0]), 5000, "the account menu"));
        const title = await d.exec(`return document.querySelector(".identity-bar").title`);
        expect(title.startsWith("New User · "), `identity ${title}`);
        expect(await clickText(d, ".account-popover .menu-item", "Sign out"), "no Sign out row");
        const s = await until(d, waitFor, (v) => v.authStatus === "signed-out" && v.home, "the signed-out home screen");
        expect(s.vault === null && s.email === null, JSON.stringify(s));
        const last = await d.invoke("get_last_vault");
        expect(last.ok && last.value === null, `last vault ${JSON.stringify(last)}`);
      });
    }, env);

    await launch(async (d) => {
      await check("after signing out a restart stays signed out, and the user signs in again", async () => {
        const s = await until(d, waitFor, (v) => v.authStatus !== "unknown" && v.home, "the home screen");
        expect(s.authStatus === "signed-out", JSON.stringify(s));
        await d.click(await signInLink(d, waitFor));
        await fillDialog(d, waitFor, { mode: "sign-in" });
        const after = await until(d, waitFor, (v) => v.authStatus === "signed-in" && !v.dialog, "the sign-in");
        expect(after.email === EMAIL, JSON.stringify(after));
      });
    }, env);
  } finally {
    await srv.stop();
  }
}
