// Accessibility of the screens a new user meets, in both themes, with
// axe-core run in the real engine: the home screen, the new-vault form, the
// vault layout with a note open, the search dialog, the graph view, the
// account settings and the vault settings page. No serious or critical
// finding may remain, except contrast on the colours the theme's tokens fix
// (see ../axe.mjs).
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { axeFindings, describeFindings } from "../axe.mjs";
import { chord, KEY } from "../harness.mjs";

export const name = "a11y";

const THEMES = ["light", "dark"];
const ESCAPE = "\uE00C";

export async function run({ launch, check, expect, waitFor, sleep, tempDir }) {
  const vault = join(tempDir("vaults"), "Reading");
  mkdirSync(join(vault, "more"), { recursive: true });
  writeFileSync(join(vault, "alpha.md"), "# Alpha\n\nThe walrus sings of [[Beta]].\n\n- a list item with [[Beta]]\n- [ ] a task\n");
  writeFileSync(join(vault, "Beta.md"), "# Beta\n\nBack to [[alpha]].\n");
  writeFileSync(join(vault, "more", "gamma.md"), "# Gamma\n\nAlso [[Beta|the second]].\n");

  await launch(async (d) => {
    const act = (script, ...args) => d.execAsync(`const s = () => window.__CORVELLE_AUTOMATION__.store.getState(); ${script}`, ...args);
    // Both themes over the screen as it stands, once its entrance has played.
    const screen = async (label, ready) => {
      await check(`${label}: no serious or critical accessibility finding in either theme`, async () => {
        await ready();
        const problems = [];
        for (const theme of THEMES) {
          await d.exec("document.documentElement.setAttribute('data-theme', arguments[0]); return true;", theme);
          await sleep(400);
          const found = await axeFindings(d);
          if (found.length) problems.push(`${theme}: ${describeFindings(found)}`);
        }
        await d.exec("document.documentElement.setAttribute('data-theme', 'light'); return true;");
        expect(problems.length === 0, problems.join(" || "));
      });
    };

    await screen("the home screen", async () => {
      await waitFor(() => d.findAll(".vault-primary-actions button").then((b) => b.length === 3), 10000, "the home screen");
      await sleep(2000); // the actions and hints fade in
    });

    await screen("the new-vault form", async () => {
      await d.click(await d.find(".vault-primary-actions .primary.hero"));
      await waitFor(() => d.findAll(".new-vault-input").then((f) => f.length > 0), 5000, "the naming form");
      await sleep(800);
    });

    await screen("the vault layout with a note open", async () => {
      await d.pressKey(ESCAPE);
      await act("await s().openLocalVault(args[0]);", vault);
      await waitFor(() => act("return s().titles.length === 3;"), 10000, "the vault's notes in the index");
      await act(`await s().openNoteByPath("alpha.md");`);
      await waitFor(() => d.findAll(".cm-content").then((x) => x.length > 0), 8000, "the note's editor");
      await sleep(800);
    });

    await screen("the search dialog", async () => {
      await d.exec("document.activeElement?.blur?.(); document.body.focus();");
      await chord(d, KEY.CONTROL, "f");
      await waitFor(() => d.findAll(".search-box").then((x) => x.length > 0), 5000, "the search dialog");
      await d.request("POST", d.s(`/element/${await d.find(".search-box")}/value`), { text: "walrus" });
      await waitFor(() => d.findAll(".search-result").then((x) => x.length > 0), 5000, "a hit");
      await sleep(1500); // the dialog has faded in
    });

    await screen("the graph view", async () => {
      await d.pressKey(ESCAPE);
      await waitFor(() => d.findAll(".search-modal").then((x) => x.length === 0), 3000, "the search dialog gone");
      await d.exec("document.activeElement?.blur?.(); document.body.focus();");
      await chord(d, KEY.CONTROL, "g");
      await waitFor(() => d.exec("return window.__CORVELLE_GRAPH__?.snapshot().visibleCount === 3 && !window.__CORVELLE_GRAPH__.snapshot().loading;"), 8000, "the graph");
      await sleep(1500);
    });

    await screen("the account settings", async () => {
      await d.pressKey(ESCAPE);
      await waitFor(() => d.findAll(".graph-view").then((x) => x.length === 0), 3000, "the graph closed");
      await d.exec("window.__CORVELLE_AUTOMATION__.showView('account-settings')");
      await waitFor(() => d.findAll(".settings-page").then((x) => x.length > 0), 5000, "the settings page");
      await sleep(500);
    });

    await screen("the vault settings page", async () => {
      await d.exec("window.__CORVELLE_AUTOMATION__.showView(null)");
      await waitFor(() => d.findAll(".settings-page").then((x) => x.length === 0), 5000, "the account settings closed");
      await d.click(await d.find(".sidebar-footer .identity-bar"));
      await waitFor(() => d.findAll(".account-popover").then((f) => f.length === 1), 3000, "the account menu");
      const opened = await d.exec(`const b = [...document.querySelectorAll(".account-popover .menu-item")].find((e) => e.textContent.trim().startsWith("Vault settings"));
        if (!b) return false; b.click(); return true;`);
      expect(opened, "no Vault settings row in the account menu");
      await waitFor(() => d.findAll(".settings-page.vault-settings").then((x) => x.length > 0), 5000, "the vault settings page");
      await sleep(500);
    });
  });
}
