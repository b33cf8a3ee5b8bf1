// The theme in the real engine: data-theme follows "pelmo-theme" and, while
// no choice is stored, the system's colour scheme (GTK's dark variant stands
// for a dark system); the toggle cycles the choice in the page.

export const name = "theme";

const DARK_SYSTEM = { GTK_THEME: "Adwaita:dark" };

// [stored value, data-theme with a light system, data-theme with a dark system]
const CASES = [
  [null, "light", "dark"],
  ["dark", "dark", "dark"],
  ["light", "light", "light"],
  ["sepia", "light", "dark"],
];

const SURFACE = { light: ["#ffffff", "#fff"], dark: ["#1d1d24"] };

async function themeAfterReload(d, stored, reload) {
  await d.exec(
    "if (arguments[0] === null) localStorage.removeItem('pelmo-theme'); else localStorage.setItem('pelmo-theme', arguments[0]);",
    stored,
  );
  await reload(d);
  return d.exec(
    `return {
      theme: document.documentElement.getAttribute("data-theme"),
      surface: getComputedStyle(document.documentElement).getPropertyValue("--bg-surface").trim().toLowerCase(),
      choice: window.__CORVELLE_AUTOMATION__.theme.readTheme(),
      systemDark: matchMedia("(prefers-color-scheme: dark)").matches,
    }`,
  );
}

export async function run({ launch, check, expect, reload, sleep }) {
  for (const [system, env, column] of [["light", {}, 1], ["dark", DARK_SYSTEM, 2]]) {
    await launch(async (d) => {
      await check(`with a ${system} system, data-theme follows pelmo-theme and the system`, async () => {
        const problems = [];
        for (const c of CASES) {
          const got = await themeAfterReload(d, c[0], reload);
          const want = c[column];
          if (got.systemDark !== (system === "dark")) problems.push(`system reads dark=${got.systemDark}`);
          if (got.theme !== want || !SURFACE[want].includes(got.surface))
            problems.push(`stored ${c[0]}: ${got.theme} ${got.surface}, want ${want}`);
        }
        expect(problems.length === 0, problems.join("; "));
      });

      if (system !== "dark") return;
      await check("the theme toggle cycles light → dark → system and the choice outlives a reload", async () => {
        await themeAfterReload(d, "light", reload);
        // Signed in, the account settings show the Appearance tab with the toggle.
        await d.exec(`const a = window.__CORVELLE_AUTOMATION__;
          a.store.setState({ session: { user: { id: "u1", name: "Ada", email: "ada@example.org", image: null }, activeOrganizationId: null } });
          a.showView("account-settings");`);
        const at = await d.exec(
          `return [...document.querySelectorAll(".settings-nav-item")].findIndex((b) => b.textContent === "Appearance") + 1`,
        );
        expect(at > 0, "no Appearance tab");
        await d.click(await d.find(`.settings-nav-item:nth-child(${at})`));
        const seen = [];
        for (let i = 0; i < 3; i++) {
          const toggle = await d.find(".theme-toggle");
          await d.click(toggle);
          await sleep(50);
          seen.push(
            await d.exec(`return [document.querySelector(".theme-toggle-label").textContent,
              localStorage.getItem("pelmo-theme"), document.documentElement.getAttribute("data-theme")].join(" ")`),
          );
        }
        expect(
          JSON.stringify(seen) === JSON.stringify(["Dark dark dark", "System  dark", "Light light light"]),
          `seen ${JSON.stringify(seen)}`,
        );
        // Light under a dark system can only come from the stored choice.
        await reload(d);
        const after = await d.exec("return document.documentElement.getAttribute('data-theme')");
        expect(after === "light", `after reload ${after}`);
      });
    }, env);
  }
}
