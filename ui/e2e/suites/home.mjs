// The home screen and the root shell in the real program, as a new user meets
// them: the home screen, a new vault from it, the vault reopened after a
// restart, About with the installed notices, and a shared-note link handed
// over by a second launch; the keys named as Linux names them, no update
// banner without a channel, the busy home screen, and (with the update-test
// program on a channel that cannot be reached) the error banner's layout.
import { spawnSync } from "node:child_process";
import { existsSync, mkdirSync, readdirSync, readFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

export const name = "home";

const here = dirname(fileURLToPath(import.meta.url));
const TABLE = JSON.parse(readFileSync(join(here, "../../src/starter/starterTable.json"), "utf8"));

function notesUnder(root, dir = root, out = []) {
  for (const e of readdirSync(dir, { withFileTypes: true })) {
    if (e.name.startsWith(".")) continue;
    const p = join(dir, e.name);
    if (e.isDirectory()) notesUnder(root, p, out);
    else if (e.name.endsWith(".md")) out.push(p.slice(root.length + 1));
  }
  return out.sort();
}

const typeInto = (d, elementId, text) => d.request("POST", d.s(`/element/${elementId}/value`), { text });

const shellState = (d) =>
  d.exec(`const s = window.__CORVELLE_AUTOMATION__.store.getState();
    return {
      booting: !!document.querySelector(".booting"),
      home: !!document.querySelector(".vault-picker"),
      layout: !!document.querySelector(".app-shell .app"),
      vault: s.vault,
      openNote: s.openNote ? s.openNote.path : null,
      title: document.querySelector(".main-header .note-title")?.textContent ?? null,
      authStatus: s.authStatus,
    };`);

const NO_CHANNEL = "This build has no update channel, so it does not look for updates.";

export async function run({ program, env, launch, check, expect, waitFor, sleep, tempDir }) {
  let created = null;

  await launch(async (d) => {
    await check("the home screen appears with its three actions", async () => {
      const s = await waitFor(async () => ((await shellState(d)).home ? shellState(d) : null), 10000, "the home screen");
      expect(!s.layout && s.vault === null, JSON.stringify(s));
      const labels = await d.exec(`return [...document.querySelectorAll(".vault-primary-actions button")].map((b) => [b.textContent, b.disabled])`);
      expect(
        JSON.stringify(labels) === JSON.stringify([["New vault", false], ["Open existing", false], ["Join a team", false]]),
        JSON.stringify(labels),
      );
      const heading = await d.exec(`return document.querySelector(".recent-heading")?.textContent ?? null`);
      expect(heading === null, `a new user has no recent vaults, got ${heading}`);
    });

    await check("New vault creates a seeded vault in the vaults root and opens its welcome note", async () => {
      await d.click(await d.find(".vault-primary-actions .primary.hero"));
      const input = await waitFor(() => d.findAll(".new-vault-input").then((f) => f[0]), 5000, "the naming form");
      await typeInto(d, input, "Field Notes");
      await d.click(await d.find(".new-vault-buttons .primary"));
      const s = await waitFor(
        async () => {
          const v = await shellState(d);
          return v.layout && v.openNote === "Welcome.md" ? v : null;
        },
        15000,
        "the new vault's layout",
      );
      const root = await d.invoke("get_vaults_root");
      expect(root.ok && s.vault.path === join(root.value, "Field Notes"), `vault ${JSON.stringify(s.vault)} root ${JSON.stringify(root)}`);
      const welcome = TABLE.find((n) => n.path === "Welcome.md");
      expect(s.title === welcome.title, `header ${s.title}`);
      const onDisk = notesUnder(s.vault.path);
      const expected = TABLE.map((n) => n.path).sort();
      expect(JSON.stringify(onDisk) === JSON.stringify(expected), `notes on disk ${onDisk}`);
      created = s.vault.path;
    });

    await check("on Linux the keys read Ctrl+…: the shortcuts note, the header tooltips and the empty editor", async () => {
      expect(created !== null, "no vault was created");
      const platform = await d.exec(`return document.documentElement.getAttribute("data-platform")`);
      expect(platform === "linux", `platform ${platform}`);
      const shortcuts = readFileSync(join(created, "Getting Started", "Keyboard shortcuts.md"), "utf8");
      expect(shortcuts.includes("| New note | Ctrl+N |") && shortcuts.includes("| Bold / italic | Ctrl+B / Ctrl+I |"), shortcuts);
      const mac = notesUnder(created).filter((p) => readFileSync(join(created, p), "utf8").includes("⌘"));
      expect(mac.length === 0, `Mac key names in ${mac}`);
      const tips = await d.exec(`return [".search-btn", ".graph-btn"].map((c) => document.querySelector(c)?.title ?? null)`);
      expect(JSON.stringify(tips) === JSON.stringify(["Search notes (Ctrl+F)", "Graph view (Ctrl+G)"]), `tooltips ${tips}`);
      await d.exec(`window.__CORVELLE_AUTOMATION__.store.getState().closeNote()`);
      const empty = await waitFor(() => d.exec(`return document.querySelector(".editor-empty")?.textContent ?? null`), 5000, "the empty editor");
      expect(empty === "Select a note, or press Ctrl+N to create one.", empty);
    });

    await check("a second launch with a velkor: link reaches the first window's shell", async () => {
      const link = "velkor://note/org-e2e/doc-e2e";
      const second = spawnSync(program, [link], { env, timeout: 10000 });
      expect(second.status === 0, `second launch ended with ${second.status}`);
      const r = await waitFor(
        () =>
          d.exec(`const a = window.__CORVELLE_AUTOMATION__;
            const pending = a.pendingNoteLink();
            return pending ? { pending, prompt: a.store.getState().authPrompt, auth: a.store.getState().authStatus } : null;`),
        8000,
        "the link in the shell",
      );
      expect(r.pending === link, JSON.stringify(r));
      // signed out, the link asks for a sign-in; before the sign-in is known it waits silently
      if (r.auth === "signed-out") {
        await waitFor(() => d.exec(`return !!document.querySelector(".auth-dialog")`), 5000, "the sign-in dialog");
        expect(r.prompt === "note-link", JSON.stringify(r));
      }
    });
  });

  await launch(async (d) => {
    await check("a restart reopens the last vault into the vault layout", async () => {
      expect(created !== null, "no vault was created");
      const s = await waitFor(
        async () => {
          const v = await shellState(d);
          return v.layout ? v : null;
        },
        15000,
        "the vault layout",
      );
      expect(s.vault.path === created && !s.home, JSON.stringify(s));
    });

    // This build has no update channel, so it makes no check and shows no banner.
    await check("a build without an update channel shows no update banner after start", async () => {
      await sleep(3000);
      const slot = await d.exec(`const slot = document.querySelector(".app-shell > .banner-slot");
        return { height: slot ? slot.offsetHeight : 0, banner: document.querySelector(".update-banner")?.textContent ?? null };`);
      expect(slot.height === 0 && slot.banner === null, JSON.stringify(slot));
    });

    await check("About shows the installed version and the three legal sections", async () => {
      const menu = await d.findAll(".sidebar-footer .identity-bar");
      if (menu.length) {
        await d.click(menu[0]);
        const item = await waitFor(
          () => d.exec(`return [...document.querySelectorAll(".account-popover [role=menuitem], .account-popover button")]
            .findIndex((b) => b.textContent.startsWith("Account settings"))`).then((i) => (i >= 0 ? i + 1 : null)),
          5000,
          "the account menu",
        );
        await d.exec(`[...document.querySelectorAll(".account-popover [role=menuitem], .account-popover button")][arguments[0] - 1].click()`, item);
      } else {
        await d.exec("window.__CORVELLE_AUTOMATION__.showView('account-settings')");
      }
      await waitFor(() => d.exec(`return !!document.querySelector(".settings-page")`), 5000, "the settings page");
      await d.exec(`[...document.querySelectorAll(".settings-nav-item")].find((b) => b.textContent === "About").click()`);
      const about = await waitFor(
        async () => {
          const v = await d.exec(`return {
            version: document.querySelector(".about-tab .menu-row .mono")?.textContent ?? null,
            sections: [...document.querySelectorAll(".legal-notices .legal-section")].map((s) => [
              s.querySelector(".subhead").textContent, s.querySelector("pre.legal-text").textContent.length]),
          }`);
          return v.version && v.version !== "…" && v.sections.length ? v : null;
        },
        8000,
        "the About tab",
      );
      const installed = await d.invoke("plugin:app|version");
      expect(installed.ok && about.version === installed.value, `version ${about.version} vs ${JSON.stringify(installed)}`);
      const heads = about.sections.map((s) => s[0]);
      expect(
        JSON.stringify(heads) ===
          JSON.stringify(["Attribution and notices", "Apache License 2.0", "Bundled typefaces — SIL Open Font License 1.1"]),
        `sections ${heads}`,
      );
      expect(about.sections.every((s) => s[1] > 0), `empty notice in ${JSON.stringify(about.sections)}`);
      if (!menu.length) console.log("     (About reached through the automation handle: this build's vault layout has no account menu)");
    });

    await check("About's update row says in plain text that this build has no update channel, and offers no check", async () => {
      const row = await d.exec(`const s = document.querySelector(".about-tab .update-status");
        return s && { text: s.textContent, error: s.classList.contains("error"), color: getComputedStyle(s).color,
          body: getComputedStyle(document.querySelector(".about-tab")).color,
          button: !!document.querySelector(".about-tab .update-check-btn") }`);
      expect(row && row.text === NO_CHANNEL && !row.error && !row.button && row.color === row.body, JSON.stringify(row));
      await d.pressKey("\uE00C");
    });

    await check("while the home screen is busy every button is disabled, the remove × and Show all included", async () => {
      for (const n of ["One", "Two", "Three"]) {
        const dir = join(tempDir("recent"), n);
        mkdirSync(dir);
        const r = await d.invoke("open_vault", { path: dir });
        expect(r.ok, JSON.stringify(r));
      }
      await d.execAsync(`await window.__CORVELLE_AUTOMATION__.store.getState().closeLocalVault();`);
      await waitFor(() => d.exec(`return !!document.querySelector(".recent-more")`), 10000, "the home screen with Show all");
      // The folder dialog is held open by the page's own fetch, the way the bridge asks for it.
      await d.exec(`const real = window.fetch;
        window.fetch = (url, init) => String(url).includes("pick_vault")
          ? new Promise((done) => { window.__answerPick = () => done(new Response("null")); })
          : real(url, init);`);
      expect(await d.exec(`const b = [...document.querySelectorAll(".vault-primary-actions button")].find((e) => e.textContent === "Open existing");
        if (!b) return false; b.click(); return true;`), "no Open existing");
      const enabled = await waitFor(
        () => d.exec(`const all = [...document.querySelectorAll(".vault-picker button")];
          return window.__answerPick && all.length ? all.filter((b) => !b.disabled).map((b) => b.getAttribute("aria-label") || b.textContent) : null`),
        5000,
        "the busy screen",
      );
      const removes = await d.exec(`return document.querySelectorAll(".recent-remove").length`);
      expect(enabled.length === 0 && removes > 0, `enabled while busy: ${JSON.stringify(enabled)}; ${removes} remove buttons`);
      await d.exec(`window.__answerPick()`);
      await waitFor(() => d.exec(`return !document.querySelector(".recent-more").disabled`), 5000, "the screen no longer busy");
    });
  });

  // The update-test program with a channel that cannot be reached: its
  // start-up check fails, so the error banner opens above the vault layout.
  const variant = join(dirname(program), "desktop_update_test");
  const deadChannel = {
    CORVELLE_RESOURCE_DIR: join(here, "../../../resources"),
    CORVELLE_UPDATER_ENDPOINT: "https://127.0.0.1:9/latest.json",
    CORVELLE_UPDATER_PUBKEY: "dW5yZWFjaGFibGU=",
  };
  await launch(async (d) => {
    await check("a banner above the vault layout leaves the whole layout inside the window", async () => {
      if (!existsSync(variant)) return `${variant} is missing`;
      expect(created !== null, "no vault was created");
      await d.execAsync(`await window.__CORVELLE_AUTOMATION__.store.getState().openLocalVault(args[0]);`, created);
      await waitFor(() => d.exec(`return !!document.querySelector(".app-shell .app")`), 15000, "the vault layout");
      const banner = await waitFor(
        () => d.exec(`const slot = document.querySelector(".app-shell > .banner-slot");
          return slot && slot.offsetHeight > 0 && slot.getAnimations({ subtree: true }).length === 0 ? slot.textContent : null;`),
        15000,
        "the update banner",
      );
      expect(banner.includes("Couldn’t check for updates"), banner);
      const parts = await d.exec(`return [".sidebar", ".sidebar-footer", ".main"].map((css) => {
        const r = document.querySelector(css).getBoundingClientRect();
        return [css, Math.round(r.bottom)];
      }).concat([["window", window.innerHeight]]);`);
      const bottom = parts.pop()[1];
      expect(parts.every(([, b]) => b <= bottom), `bottoms ${JSON.stringify(parts)} past the window's ${bottom}`);
    });

    await check("About's Check for updates stays on one line beside a long failure", async () => {
      if (!existsSync(variant)) return `${variant} is missing`;
      await d.exec("window.__CORVELLE_AUTOMATION__.showView('account-settings')");
      const at = await waitFor(
        () => d.exec(`return [...document.querySelectorAll(".settings-nav-item")].findIndex((b) => b.textContent === "About") + 1 || null`),
        5000,
        "the About tab",
      );
      await d.click(await d.find(`.settings-nav-item:nth-child(${at})`));
      const lines = await waitFor(
        () => d.exec(`const b = document.querySelector(".about-tab .update-check-btn");
          const s = document.querySelector(".about-tab .update-status");
          if (!b || b.disabled || !s || !s.classList.contains("error")) return null;
          const text = [...b.childNodes].find((n) => n.nodeType === 3 && n.textContent.trim());
          const range = document.createRange();
          range.selectNodeContents(text);
          return { lines: new Set([...range.getClientRects()].map((r) => Math.round(r.top))).size, status: s.textContent };`),
        15000,
        "the failed check in About",
      );
      expect(lines.lines === 1, JSON.stringify(lines));
    });
  }, deadChannel, existsSync(variant) ? variant : program);
}
