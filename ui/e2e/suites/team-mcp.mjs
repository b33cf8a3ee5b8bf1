// The MCP tab of a synced team vault in the real program, against the
// team-server double: an access token made in the tab reaches the server,
// shows its use and is revoked; a fake `claude` on the program's PATH is
// connected and removed from the AI-tool panel by its own `mcp` commands,
// and its browser grant, seeded on the server, is revoked by the removal;
// in token mode it is given a freshly minted token, which outlives the removal.
import { chmodSync, existsSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { startSignedInDouble } from "../teamDouble.mjs";

export const name = "team-mcp";


const PASSWORD = "correct horse battery";
const LONG = 60000;

const act = (d, script, ...args) => d.execAsync(`const s = () => window.__CORVELLE_AUTOMATION__.store.getState(); ${script}`, ...args);

// A stand-in for Claude Code: it logs every argument vector and keeps one MCP
// entry in a file, answering `mcp list`, `mcp add` and `mcp remove` as the tool does.
function fakeClaude(bin, logFile, entryFile) {
  mkdirSync(bin, { recursive: true });
  const script = `#!/bin/sh
printf '%s\\n' "$*" >> '${logFile}'
case "$1 $2" in
  "--version "*) echo "9.9.9 (Claude Code)" ;;
  "mcp list")
    if [ -f '${entryFile}' ]; then echo "corvelle: $(cat '${entryFile}') (HTTP) - ✓ Connected"; else echo "No MCP servers configured."; fi ;;
  "mcp add") printf '%s' "$8" > '${entryFile}'; echo "Added HTTP MCP server $7 with URL: $8 to user config" ;;
  "mcp remove")
    if [ -f '${entryFile}' ]; then rm -f '${entryFile}'; echo "Removed MCP server $5 from user config"
    else echo "No MCP server found with name: $5" >&2; exit 1; fi ;;
esac
exit 0
`;
  const path = join(bin, "claude");
  writeFileSync(path, script);
  chmodSync(path, 0o755);
  return path;
}

export async function run({ launch, check, expect, waitFor, tempDir }) {
  const double = await startSignedInDouble(check, "the MCP tab of a synced vault");
  if (!double) return;
  const { srv, state } = double;

  const alice = await state.createUser({ name: "Alice", email: "alice@example.test", password: PASSWORD });
  const org = state.createOrganization(alice.id, { name: "Team", slug: "team" });
  state.createVault(org.id, { name: "Team Notes" });
  const folder = join(tempDir("alice"), "Team Notes");
  mkdirSync(folder, { recursive: true });
  writeFileSync(join(folder, "welcome.md"), "# Welcome\n");

  const tools = tempDir("tools");
  const bin = join(tools, "bin");
  const argLog = join(tools, "claude-args.log");
  const entryFile = join(tools, "claude-entry");
  fakeClaude(bin, argLog, entryFile);
  const runs = () => (existsSync(argLog) ? readFileSync(argLog, "utf8").trim().split("\n") : []);
  const env = { ...double.env, PATH: `${bin}:/usr/bin:/bin` };

  try {
    await launch(async (d) => {
      const clickText = (css, text) =>
        d.exec(
          `const b = [...document.querySelectorAll(arguments[0])].find((e) => e.textContent.trim().startsWith(arguments[1]) && !e.disabled);
           if (!b) return false; b.click(); return true;`,
          css,
          text,
        );
      const textOf = (css) => d.exec(`return document.querySelector(arguments[0])?.textContent ?? null`, css);

      await check("signed in with sync on, the vault settings open on the unlocked MCP tab", async () => {
        await waitFor(() => act(d, "return s().authStatus !== 'unknown';"), LONG, "the restored sign-in state");
        await act(d, "await s().setServerUrl(args[0]);", srv.url);
        await act(d, "await s().signIn(args[0], args[1]);", alice.email, PASSWORD);
        await act(d, "await s().openLocalVault(args[0]);", folder);
        await waitFor(() => act(d, "return s().vault?.path ?? null;"), LONG, "the open vault");
        for (const session of state.sessions.values()) if (session.userId === alice.id) session.activeOrganizationId = org.id;
        await act(d, "await s().setServerUrl(args[0]);", srv.url);
        await waitFor(() => act(d, "return s().syncEnabled === true;"), LONG, "sync on");

        await waitFor(() => d.findAll(".sidebar-footer .identity-bar").then((f) => f[0] ?? null), 15000, "the account menu");
        await d.click(await d.find(".sidebar-footer .identity-bar"));
        await waitFor(() => clickText(".account-popover .menu-item", "Vault settings"), 5000, "the Vault settings row");
        await waitFor(() => d.findAll(".settings-page.vault-settings").then((f) => f.length === 1), 5000, "the page");
        const mcp = await d.exec(`const b = [...document.querySelectorAll(".settings-nav-item")].find((e) => e.textContent.trim() === "MCP");
          return b ? { locked: b.classList.contains("locked") } : null`);
        expect(mcp && !mcp.locked, `MCP tab ${JSON.stringify(mcp)}`);
        expect(await clickText(".settings-nav-item", "MCP"), "no MCP tab");
        const endpoint = await waitFor(() => textOf(".mcp-tab .mcp-endpoint"), 5000, "the endpoint");
        expect(endpoint === `${srv.url}/api/mcp`, `endpoint ${endpoint}`);
        await waitFor(() => d.exec(`return document.querySelector(".mcp-tab")?.textContent.includes("No connections yet.")`), 10000, "the empty list");
        // Manual setup as drawn: the arrow and the body tell one state
        const manual = () =>
          d.exec(`const t = document.querySelector(".mcp-manual-toggle"); const body = document.querySelector(".mcp-manual-body");
            return t && { expanded: t.getAttribute("aria-expanded"), turned: getComputedStyle(t.querySelector("svg")).transform !== "none",
              body: body ? body.getBoundingClientRect().height > 0 : false };`);
        expect(JSON.stringify(await manual()) === JSON.stringify({ expanded: "false", turned: false, body: false }), `closed: ${JSON.stringify(await manual())}`);
        // A WebDriver click lands where the toggle was when it was measured: the tool list drawn
        // late (detection under load) moves the toggle down, and the click then misses it. So the
        // click waits until detection has answered and the toggle stayed in place for a moment.
        await waitFor(() => d.exec(`return !!document.querySelector(".ai-tool-panel .mcp-conn-list")`), 45000, "the AI tool list");
        let lastTop = null;
        await waitFor(async () => {
          const top = await d.exec(`return document.querySelector(".mcp-manual-toggle").getBoundingClientRect().top`);
          const still = top === lastTop;
          lastTop = top;
          if (!still) await new Promise((r) => setTimeout(r, 300));
          return still;
        }, 15000, "the Manual setup toggle in place");
        // marked, so a failure says whether the tab was drawn afresh under the click
        await d.exec(`document.querySelector(".mcp-tab").dataset.probe = "1"`);
        await d.click(await d.find(".mcp-manual-toggle"));
        let seen = null;
        await waitFor(async () => {
          seen = { ...(await manual()), sameTab: await d.exec(`return document.querySelector(".mcp-tab")?.dataset.probe === "1"`) };
          return JSON.stringify(seen) === JSON.stringify({ expanded: "true", turned: true, body: true, sameTab: true });
        }, 15000, "Manual setup open").catch((e) => {
          throw new Error(`${e.message}: ${JSON.stringify(seen)}`);
        });
        await d.click(await d.find(".mcp-manual-toggle"));
        await waitFor(async () => (await manual())?.body === false, 15000, "Manual setup closed");
      });

      await check("no settings tab draws a native button or field beside the styled ones", async () => {
        const tabs = await d.exec(`return [...document.querySelectorAll(".settings-nav-item")].map((e) => e.textContent.trim())`);
        const bare = [];
        for (const tab of tabs) {
          expect(await clickText(".settings-nav-item", tab), `no ${tab} tab`);
          await new Promise((r) => setTimeout(r, 700));
          // a control whose box is the web view's own, as a bare control outside the page draws it
          const found = await d.exec(`
            const look = (el) => { const c = getComputedStyle(el); return [c.backgroundColor, c.borderTopColor, c.borderTopStyle, c.borderTopLeftRadius, c.paddingTop].join("|"); };
            const sample = (tag, type) => { const el = document.createElement(tag); if (type) el.type = type; document.body.appendChild(el); const l = look(el); el.remove(); return l; };
            const native = { BUTTON: sample("button"), INPUT: sample("input", "text"), SELECT: sample("select"), TEXTAREA: sample("textarea") };
            return [...document.querySelectorAll(".settings-content button, .settings-content input, .settings-content select, .settings-content textarea")]
              .filter((el) => el.getClientRects().length > 0 && !["checkbox", "radio", "range", "hidden"].includes(el.type) && getComputedStyle(el).visibility !== "hidden" && getComputedStyle(el).opacity !== "0")
              .filter((el) => look(el) === native[el.tagName])
              .map((el) => el.tagName.toLowerCase() + " " + (el.textContent.trim() || el.placeholder || el.className));`);
          for (const f of found) bare.push(`${tab}: ${f}`);
        }
        expect(bare.length === 0, `native controls: ${bare.join("; ")}`);
        expect(await clickText(".settings-nav-item", "MCP"), "no MCP tab");
      });

      await check("an access token made in the MCP tab is on the server, shows its use, and is revoked from its row", async () => {
        // The tab was just drawn afresh by the check before; it is typed into, as a user does, once its
        // list has loaded, and the name is read back before the button is pressed (a value set from a
        // script right after the tab appeared was once lost under load).
        await waitFor(() => d.exec(`return document.querySelector(".mcp-tab")?.textContent.includes("No connections yet.")`), 10000, "the empty list");
        const field = await d.find('.mcp-tab input[placeholder="Token name, e.g. Claude Desktop"]');
        await d.click(field);
        await d.request("POST", d.s(`/element/${field}/value`), { text: "Laptop" });
        await waitFor(() => d.exec(`return document.querySelector('.mcp-tab input[aria-label="Token name"]').value === "Laptop"`), 5000, "the typed name");
        expect(await clickText(".mcp-tab button", "Create token"), "no Create token button");
        const token = await waitFor(() => textOf(".mcp-new-token .mcp-token"), 10000, "the new token");
        const onServer = [...state.mcpTokens.values()].filter((t) => t.userId === alice.id);
        expect(onServer.length === 1 && onServer[0].name === "Laptop" && onServer[0].organizationId === org.id, JSON.stringify(onServer.map((t) => t.name)));
        const example = await textOf(".mcp-new-token .mcp-example");
        expect(example === `claude mcp add --transport http -s user corvelle ${srv.url}/api/mcp \\\n  --header "Authorization: Bearer ${token}"`, `example ${example}`);
        expect(await clickText(".mcp-new-token button", "Done"), "no Done");

        expect(state.useMcpToken(token, "claude-code/2.0.1"), "the double did not know the token");
        // the tab reads the list again within 20 s
        const row = await waitFor(
          () => d.exec(`const r = document.querySelector(".mcp-tab [data-token-id]"); return r && r.textContent.includes("1 call") ? r.textContent : null`),
          30000,
          "the token's use in its row",
        );
        expect(row.includes("Connected") && row.includes("Claude Code · "), `row ${row}`);
        expect(await clickText(".mcp-tab [data-token-id] button", "Revoke"), "no Revoke");
        await waitFor(() => d.exec(`return document.querySelector(".mcp-tab").textContent.includes("No connections yet.")`), 10000, "the row gone");
        expect(!state.useMcpToken(token, "claude-code/2.0.1"), "the revoked token still works on the server");
      });

      await check("the fake claude on PATH is found; Connect adds its corvelle entry by its own command", async () => {
        const ua = await d.exec("return navigator.userAgent");
        console.log(`     team-mcp — user agent: ${ua}`);
        const rowState = () =>
          d.exec(`const r = document.querySelector('.mcp-conn[data-tool="claude"] [data-connection="full"]'); return r ? r.querySelector(".mcp-status").textContent : null`);
        expect((await waitFor(rowState, 45000, "the Claude Code row")) === "Not connected", "claude starts connected");
        const others = await d.exec(`return ["codex", "gemini"].map((k) => document.querySelector('.mcp-conn[data-tool="' + k + '"]').textContent.includes("Not installed"))`);
        expect(others.every(Boolean), `codex and gemini ${JSON.stringify(others)}`);
        const title = await textOf('.mcp-conn[data-tool="claude"] .mcp-conn-title');
        expect(title === "Claude Code 9.9.9 (Claude Code)", `title ${title}`);

        expect(await clickText('.mcp-conn[data-tool="claude"] [data-connection="full"] button', "Connect"), "no Connect");
        const message = await waitFor(
          () => d.exec(`return document.querySelector('.mcp-conn[data-tool="claude"] [role="status"], .mcp-conn[data-tool="claude"] [role="alert"]')?.textContent ?? null`),
          45000,
          "the connect message",
        );
        expect(message === "Open a Claude Code session, type /mcp, pick corvelle and choose Authenticate to sign in.", `message ${message}`);
        expect(runs().includes(`mcp add --transport http -s user corvelle ${srv.url}/api/mcp`), `runs ${JSON.stringify(runs())}`);
        await waitFor(async () => (await rowState()) === "Connected", 45000, "the row connected after detection");
      });

      await check("Remove deletes the entry and revokes the seeded browser grant on the server, not another tool's", async () => {
        state.addOAuthGrant(alice.id, { clientName: "Claude Code (corvelle)", redirectHost: "localhost" });
        state.addOAuthGrant(alice.id, { clientName: "Codex corvelle", redirectHost: "localhost" });
        // the grant list is read again within 20 s
        await waitFor(() => d.exec(`return document.querySelector(".ai-tool-panel").textContent.includes("Claude Code (corvelle)")`), 30000, "the seeded grant listed");
        expect(await clickText('.mcp-conn[data-tool="claude"] [data-connection="full"] button', "Remove"), "no Remove");
        const message = await waitFor(
          () => d.exec(`const m = document.querySelector('.mcp-conn[data-tool="claude"] [role="status"], .mcp-conn[data-tool="claude"] [role="alert"]')?.textContent ?? "";
            return m.startsWith("Removed") || m.startsWith("Couldn't") ? m : null`),
          45000,
          "the remove message",
        );
        expect(message === "Removed corvelle from Claude Code and revoked its access.", `message ${message}`);
        expect(runs().includes("mcp remove -s user corvelle"), `runs ${JSON.stringify(runs())}`);
        expect(!existsSync(entryFile), "the entry is still in the tool's config");
        const left = (state.oauthGrants.get(alice.id) ?? []).map((g) => g.clientName);
        expect(JSON.stringify(left) === JSON.stringify(["Codex corvelle"]), `grants left ${JSON.stringify(left)}`);
        await waitFor(
          () => d.exec(`return document.querySelector('.mcp-conn[data-tool="claude"] [data-connection="full"] .mcp-status')?.textContent === "Not connected"`),
          45000,
          "the row not connected",
        );
      });

      await check("token mode connects with a minted token named for the tool; removing it says the token stays valid", async () => {
        await d.exec(`const c = [...document.querySelectorAll(".ai-tool-panel label")].find((l) => l.textContent.includes("Use a token instead"))?.querySelector("input");
          c.click();`);
        expect(await clickText('.mcp-conn[data-tool="claude"] [data-connection="full"] button', "Connect"), "no Connect");
        const message = await waitFor(
          () => d.exec(`const m = document.querySelector('.mcp-conn[data-tool="claude"] [role="status"], .mcp-conn[data-tool="claude"] [role="alert"]')?.textContent ?? "";
            return m.includes("connected") || m.startsWith("Couldn't") ? m : null`),
          45000,
          "the connect message",
        );
        expect(message === "Claude Code is connected as corvelle.", `message ${message}`);
        const minted = [...state.mcpTokens.values()].filter((t) => t.userId === alice.id);
        expect(minted.length === 1 && minted[0].name === "Claude Code @ Linux" && minted[0].scope === "full", JSON.stringify(minted.map((t) => [t.name, t.scope])));
        const add = runs().filter((r) => r.startsWith("mcp add")).at(-1);
        expect(new RegExp(`^mcp add --transport http -s user corvelle ${srv.url}/api/mcp -H Authorization: Bearer cvm_[A-Za-z0-9_-]+$`).test(add), `add ${add}`);
        await waitFor(
          () => d.exec(`return document.querySelector('.mcp-conn[data-tool="claude"] [data-connection="full"] .mcp-status')?.textContent === "Connected"`),
          45000,
          "the row connected",
        );
        expect(await clickText('.mcp-conn[data-tool="claude"] [data-connection="full"] button', "Remove"), "no Remove");
        const removed = await waitFor(
          () => d.exec(`const m = document.querySelector('.mcp-conn[data-tool="claude"] [role="status"], .mcp-conn[data-tool="claude"] [role="alert"]')?.textContent ?? "";
            return m.startsWith("Removed") || m.startsWith("Couldn't") ? m : null`),
          45000,
          "the remove message",
        );
        expect(
          removed === "Removed corvelle from Claude Code. An access token it used stays valid until you revoke it under Access tokens.",
          `message ${removed}`,
        );
        expect([...state.mcpTokens.values()].some((t) => t.id === minted[0].id), "the token is gone from the server");
      });
    }, env);
  } finally {
    await srv.stop();
  }
}
