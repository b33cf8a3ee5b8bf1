// The vault settings page in the real program, signed out over a local
// vault: it opens from the account menu, the tabs that need sync are locked
// with their gate, the theme changes from its Appearance tab, and its
// Updates tab says this build has no update channel.
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";

export const name = "vault-settings";

const NO_CHANNEL = "This build has no update channel, so it does not look for updates.";

export async function run({ launch, check, expect, waitFor, sleep, tempDir }) {
  const vault = join(tempDir("vaults"), "Garden");
  mkdirSync(vault, { recursive: true });
  writeFileSync(join(vault, "note.md"), "# Note\n");

  await launch(async (d) => {
    const clickText = (css, text) =>
      d.exec(
        `const b = [...document.querySelectorAll(arguments[0])].find((e) => e.textContent.trim().startsWith(arguments[1]));
         if (!b) return false; b.click(); return true;`,
        css,
        text,
      );
    const nav = () =>
      d.exec(`return [...document.querySelectorAll('.settings-page [aria-label="Vault sections"] [role="menuitem"]')].map((b) =>
        [b.textContent, b.classList.contains("locked"), b.title || null])`);
    const section = () =>
      d.exec(`const c = document.querySelector(".settings-page .settings-content");
        return c ? { title: c.querySelector(".settings-section-title")?.textContent, text: c.textContent } : null;`);

    await d.execAsync(`await window.__CORVELLE_AUTOMATION__.store.getState().openLocalVault(args[0]);`, vault);
    await waitFor(() => d.findAll(".sidebar-footer .identity-bar").then((f) => f[0] ?? null), 15000, "the account menu");

    await check("signed out, the account menu's Vault settings row opens the page of the local vault on General", async () => {
      const auth = await d.exec(`return window.__CORVELLE_AUTOMATION__.store.getState().authStatus`);
      expect(auth !== "signed-in", `signed in: ${auth}`);
      await d.click(await d.find(".sidebar-footer .identity-bar"));
      await waitFor(() => d.findAll(".account-popover").then((f) => f.length === 1), 3000, "the popover");
      const hint = await d.exec(`return [...document.querySelectorAll(".account-popover .menu-item")]
        .find((b) => b.textContent.startsWith("Vault settings"))?.querySelector(".menu-hint")?.textContent ?? null`);
      expect(hint === "Turn on sync", `row hint ${hint}`);
      expect(await clickText(".account-popover .menu-item", "Vault settings"), "no Vault settings row");
      const page = await waitFor(
        () => d.exec(`const p = document.querySelector(".settings-page.vault-settings");
          return p && { eyebrow: p.querySelector(".settings-eyebrow").textContent, title: p.querySelector(".settings-title").textContent }`),
        5000,
        "the vault settings page",
      );
      expect(page.eyebrow === "Local vault" && page.title === "Garden", JSON.stringify(page));
      const s = await section();
      expect(s.title === "General" && s.text.includes("Sign in to turn on") && s.text.includes(vault), JSON.stringify(s));
    });

    await check("the tabs that need sync are locked with the lock text and show the gate", async () => {
      const want = [
        ["General", false, null],
        // the open folder is a local vault no organisation holds
        ["Vaults", false, null],
        ["Members", true, "Turn on sync to unlock"],
        ["Access", true, "Turn on sync to unlock"],
        ["MCP", true, "Turn on sync to unlock"],
        ["Web capture", true, "Turn on sync to unlock"],
        ["Versioning", true, "Turn on sync to unlock"],
        ["Import / Export", false, null],
        ["Appearance", false, null],
        ["Updates", false, null],
      ];
      // "Vaults" joins the list once the local vaults are read, which is slow under load
      await waitFor(() => nav().then((t) => JSON.stringify(t) === JSON.stringify(want)), 10000, "the Vaults tab").catch(() => {});
      const tabs = await nav();
      expect(JSON.stringify(tabs) === JSON.stringify(want), `tabs ${JSON.stringify(tabs)}`);
      expect(await clickText(".settings-nav-item", "MCP"), "no MCP tab");
      const s = await waitFor(() => section().then((v) => (v?.title === "MCP" ? v : null)), 3000, "the MCP tab");
      expect(s.text.includes("MCP unlocks with sync"), s.text);
      expect(await clickText(".settings-page .sync-gate button", "Turn on sync & sharing"), "no gate button");
      await waitFor(() => section().then((v) => v?.title === "General"), 3000, "General again");
    });

    await check("the theme changes from the Appearance tab", async () => {
      await d.exec(`localStorage.removeItem("pelmo-theme")`);
      expect(await clickText(".settings-nav-item", "Appearance"), "no Appearance tab");
      await waitFor(() => d.findAll(".settings-content .theme-toggle").then((f) => f.length === 1), 3000, "the theme toggle");
      const seen = [];
      for (let i = 0; i < 2; i++) {
        await d.click(await d.find(".settings-content .theme-toggle"));
        await sleep(50);
        seen.push(await d.exec(`return [document.querySelector(".theme-toggle-label").textContent, localStorage.getItem("pelmo-theme"),
          document.documentElement.getAttribute("data-theme")].join(" ")`));
      }
      expect(JSON.stringify(seen) === JSON.stringify(["Light light light", "Dark dark dark"]), `seen ${JSON.stringify(seen)}`);
      const rows = await d.findAll(".settings-content .appearance-row");
      expect(rows.length > 0, "no colour rows for the vault's notes");
    });

    await check("the Updates tab says in plain text that this build has no update channel, with no check button", async () => {
      expect(await clickText(".settings-nav-item", "Updates"), "no Updates tab");
      const u = await waitFor(
        () => d.exec(`const s = document.querySelector(".updates-tab .update-status");
          return s && { text: s.textContent, error: s.classList.contains("error"), color: getComputedStyle(s).color,
            body: getComputedStyle(document.querySelector(".updates-tab")).color,
            button: !!document.querySelector(".updates-tab .update-check-btn") }`),
        5000,
        "the update row",
      );
      expect(u.text === NO_CHANNEL && !u.error && !u.button && u.color === u.body, JSON.stringify(u));
    });

    await check("Escape closes the page", async () => {
      await d.pressKey("\uE00C");
      await waitFor(() => d.findAll(".settings-page").then((f) => f.length === 0), 3000, "the page closed");
    });
  });
}
