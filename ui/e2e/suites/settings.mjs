// The account settings page in the real program: signed out it offers only
// the signed-out tabs, and its About tab shows the installed version and the
// legal notices read from this installation.
import { cpSync, rmSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));
const RESOURCES = join(here, "../../../resources");

export const name = "settings";

const EQUALS = "=".repeat(58);

const pageState = (d) =>
  d.exec(`const page = document.querySelector(".settings-page");
    if (!page) return null;
    return {
      eyebrow: page.querySelector(".settings-eyebrow")?.textContent,
      title: page.querySelector(".settings-title")?.textContent,
      nav: [...page.querySelectorAll('[role="menu"][aria-label="Account sections"] [role="menuitem"]')].map((b) => b.textContent),
      section: page.querySelector(".settings-content")?.getAttribute("aria-label"),
      version: page.querySelector(".about-tab .menu-row .mono")?.textContent,
      legal: [...page.querySelectorAll(".legal-notices .legal-section")].map((s) => [
        s.querySelector(".subhead").textContent, s.querySelector("pre.legal-text").textContent]),
      error: page.querySelector(".legal-error")?.textContent ?? null,
    };`);

export async function run({ launch, check, expect, waitFor, tempDir }) {
  await launch(async (d) => {
    await d.exec("window.__CORVELLE_AUTOMATION__.showView('account-settings')");

    await check("signed out, the settings page shows only the signed-out tabs and is titled Connection", async () => {
      const s = await waitFor(() => pageState(d), 5000, "the settings page");
      expect(s.eyebrow === "Account settings" && s.title === "Connection", JSON.stringify(s));
      expect(JSON.stringify(s.nav) === JSON.stringify(["Connection", "About"]), `tabs ${s.nav}`);
      expect(s.section === "Connection", `opens on ${s.section}`);
    });

    await check("About shows the installed version and the notices that ship with the program", async () => {
      const at = await d.exec(
        `return [...document.querySelectorAll(".settings-nav-item")].findIndex((b) => b.textContent === "About") + 1`,
      );
      await d.click(await d.find(`.settings-nav-item:nth-child(${at})`));
      const s = await waitFor(
        async () => {
          const v = await pageState(d);
          return v && v.version !== "…" && (v.legal.length || v.error) ? v : null;
        },
        8000,
        "the notices",
      );
      const installed = await d.invoke("plugin:app|version");
      expect(installed.ok && s.version === installed.value, `version ${s.version} vs ${JSON.stringify(installed)}`);
      expect(s.error === null, s.error);
      const [notice, license, fonts] = s.legal;
      expect(notice[0] === "Attribution and notices" && notice[1].length > 0, JSON.stringify(notice).slice(0, 200));
      expect(license[0] === "Apache License 2.0" && /Apache License/.test(license[1]), license[1].slice(0, 200));
      expect(fonts[0] === "Bundled typefaces — SIL Open Font License 1.1", fonts[0]);
      expect(fonts[1].startsWith(`Be Vietnam Pro — SIL Open Font License 1.1\n${EQUALS}\n\n`), fonts[1].slice(0, 120));
      const order = ["Be Vietnam Pro —", "Archivo —", "JetBrains Mono —"].map((h) => fonts[1].indexOf(h));
      expect(order[0] === 0 && order[0] < order[1] && order[1] < order[2], `font blocks at ${order}`);
    });

    await check("Escape closes the settings page", async () => {
      await d.pressKey("\uE00C");
      await waitFor(async () => (await pageState(d)) === null, 3000, "the page to close");
    });
  });

  // An installation whose NOTICE is missing: the About tab says so and keeps working.
  const partial = tempDir("resources");
  cpSync(RESOURCES, partial, { recursive: true });
  rmSync(join(partial, "NOTICE"));
  await launch(async (d) => {
    await check("with NOTICE missing, About shows the core's message and the version still", async () => {
      await d.exec("window.__CORVELLE_AUTOMATION__.showView('account-settings')");
      const at = await waitFor(
        () => d.exec(`return [...document.querySelectorAll(".settings-nav-item")].findIndex((b) => b.textContent === "About") + 1`),
        5000,
        "the About tab",
      );
      await d.click(await d.find(`.settings-nav-item:nth-child(${at})`));
      const s = await waitFor(async () => {
        const v = await pageState(d);
        return v && v.version !== "…" && v.error ? v : null;
      }, 8000, "the failure line");
      const alert = await d.exec("return document.querySelector('.legal-error')?.getAttribute('role')");
      const want = "Couldn't read the bundled legal notices: legal: bundled resource NOTICE is missing or unreadable at ";
      expect(s.error.startsWith(want) && s.error.includes(join(partial, "NOTICE")), s.error);
      expect(alert === "alert" && s.legal.length === 0 && /\d/.test(s.version), JSON.stringify(s));
    });
  }, { CORVELLE_RESOURCE_DIR: partial });
}
