// The window, the page's platform marks, its content policy, the command
// bridge's gates, single-instance launches and local storage across runs.
import { spawnSync } from "node:child_process";
import { readFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));
const wrapperCases = JSON.parse(readFileSync(join(here, "../../src/commands/wrapperCases.json"), "utf8"));

export const name = "shell";

export async function run({ program, env, commands, launch, check, expect, waitFor, sleep }) {
  await launch(async (d) => {
    await check("window opens titled Corvelle at 1200 x 800", async () => {
      expect((await d.title()) === "Corvelle", `document title ${await d.title()}`);
      const title = await d.invoke("plugin:window|title");
      expect(title.ok && title.value === "Corvelle", `window title ${JSON.stringify(title)}`);
      const size = await d.exec("return [window.innerWidth, window.innerHeight]");
      expect(size[0] === 1200 && size[1] === 800, `viewport ${size}`);
    });

    await check("page marks the platform as linux", async () => {
      const p = await d.exec("return document.documentElement.getAttribute('data-platform')");
      expect(p === "linux", `data-platform ${p}`);
    });

    await check("data-theme follows pelmo-theme before the first paint", async () => {
      for (const theme of ["dark", "light"]) {
        await d.exec("localStorage.setItem('pelmo-theme', arguments[0]); location.reload();", theme);
        await sleep(300);
        await waitFor(() => d.exec("return document.readyState === 'complete'").catch(() => false), 10000, "reload");
        const got = await d.exec(
          "return [document.documentElement.getAttribute('data-theme'), getComputedStyle(document.documentElement).getPropertyValue('--bg-surface').trim()]",
        );
        const surfaces = theme === "dark" ? ["#1d1d24"] : ["#ffffff", "#fff"];
        expect(got[0] === theme && surfaces.includes(got[1].toLowerCase()), `with ${theme}: ${got}`);
      }
    });

    await check("an inline script with an unknown hash does not run", async () => {
      const r = await d.execAsync(`
        const violation = new Promise((res) => document.addEventListener("securitypolicyviolation",
          (e) => res(e.violatedDirective), { once: true }));
        const s = document.createElement("script");
        s.textContent = "window.__inlineRan = true;";
        document.head.appendChild(s);
        const directive = await Promise.race([violation, new Promise((r) => setTimeout(() => r(null), 2000))]);
        return { ran: window.__inlineRan === true, directive };`);
      expect(!r.ran, "the inline script ran");
      expect(String(r.directive).startsWith("script-src"), `violation ${r.directive}`);
    });

    await check("a service command the capability does not grant fails", async () => {
      const read = await d.invoke("plugin:clipboard-manager|read_text");
      expect(!read.ok && /not allowed/.test(read.error), JSON.stringify(read));
      const write = await d.invoke("plugin:clipboard-manager|write_text", { text: "copied" });
      expect(write.ok, JSON.stringify(write));
      const file = await d.invoke("plugin:opener|open_url", { url: "file:///etc/passwd" });
      expect(!file.ok && /not allowed/.test(file.error), JSON.stringify(file));
      const outsideHome = await d.invoke("plugin:opener|open_path", { path: "/etc/hostname" });
      expect(!outsideHome.ok && /not allowed/.test(outsideHome.error), JSON.stringify(outsideHome));
    });

    await check("an unknown own command is answered as not found", async () => {
      const r = await d.invoke("no_such_command", {});
      expect(!r.ok && r.error === "Command no_such_command not found", JSON.stringify(r));
    });

    await check("a sandboxed frame reaches no command", async () => {
      const r = await d.execAsync(`
        const frame = document.createElement("iframe");
        frame.sandbox = "allow-scripts";
        frame.srcdoc = "<script>fetch('ipc://localhost/get_server_url', {method:'POST', body:'{}'})" +
          ".then(r => parent.postMessage('status ' + r.status, '*'), e => parent.postMessage('failed', '*'))<\\/script>";
        const answer = new Promise((res) => addEventListener("message", (e) => res(e.data), { once: true }));
        document.body.appendChild(frame);
        return Promise.race([answer, new Promise((r) => setTimeout(() => r("no answer"), 4000))]);`);
      expect(r !== "status 200", `frame got ${r}`);
    });

    await check("every wrapper's arguments decode in the real dispatcher", async () => {
      const problems = [];
      // A wrapper without arguments cannot fail to decode; its name is checked against the table below.
      const withArgs = wrapperCases.filter((c) => Object.keys(c.args).length > 0);
      // save_file opens a dialog nobody answers: last, and its wait counts as decoded.
      withArgs.sort((a, b) => (a.command === "save_file") - (b.command === "save_file"));
      for (const c of withArgs) {
        const r = await d.invoke(c.command, c.args, 3000);
        if (!commands.has(c.command)) continue;
        if (!r.ok && !r.timedOut && /^invalid args|not found$/.test(r.error)) problems.push(`${c.command}: ${r.error}`);
      }
      const missing = [...new Set(wrapperCases.map((c) => c.command))].filter((n) => !commands.has(n));
      if (missing.length) problems.push(`wrappers of commands not in the table: ${missing}`);
      expect(problems.length === 0, problems.join("; "));
    });

    await d.exec("localStorage.setItem('corvelle.e2e.persist', 'kept')");

    await check("a second launch with one velkor: link reaches the first as deep-link://new-url", async () => {
      await d.exec(`window.__links = []; window.__CORVELLE_IPC__.listen("deep-link://new-url", (p) => window.__links.push(p));`);
      const launchAgain = (...args) => spawnSync(program, args, { env, timeout: 10000 });
      for (const args of [[], ["velkor://a", "velkor://b"], ["https://example.com/x"], ["not a url"]]) {
        const r = launchAgain(...args);
        expect(r.status === 0, `second launch ${JSON.stringify(args)} ended with ${r.status} ${r.stderr}`);
      }
      const r = launchAgain("velkor://org-1/doc%202");
      expect(r.status === 0, `second launch ended with ${r.status}`);
      const links = await waitFor(() => d.exec("return window.__links.length ? window.__links : null"), 5000, "the link");
      expect(JSON.stringify(links) === JSON.stringify([["velkor://org-1/doc%202"]]), `links ${JSON.stringify(links)}`);
      const current = await d.invoke("plugin:deep-link|get_current");
      expect(current.ok && current.value[0] === "velkor://org-1/doc%202", JSON.stringify(current));
    });
  });

  await launch(async (d) => {
    await check("local storage persists from one run to the next", async () => {
      const v = await d.exec("return localStorage.getItem('corvelle.e2e.persist')");
      expect(v === "kept", `read ${v}`);
    });
  });
}
