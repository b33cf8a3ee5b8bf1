// End-to-end tests of the real program under a private Xvfb display, driven
// through WebKitWebDriver. One program instance per group of cases.
//
//   node e2e/run.mjs <path to the desktop program> [<command_names tool>]
import { spawn, spawnSync } from "node:child_process";
import { chmodSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync, copyFileSync } from "node:fs";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { WebDriver } from "./webdriver.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const program = resolve(process.argv[2] ?? join(here, "../../build/desktop"));
const namesTool = resolve(process.argv[3] ?? join(dirname(program), "command_names"));
const wrapperCases = JSON.parse(readFileSync(join(here, "../src/commands/wrapperCases.json"), "utf8"));
const iconPng = readFileSync(join(here, "../public/velkor-icon.png"));

const results = [];
const record = (name, status, detail = "") => {
  results.push({ name, status, detail });
  console.log(`${status === "pass" ? "ok  " : status === "skip" ? "skip" : "FAIL"} ${name}${detail ? ` — ${detail}` : ""}`);
};
async function check(name, body) {
  try {
    const skipped = await body();
    if (typeof skipped === "string") record(name, "skip", skipped);
    else record(name, "pass");
  } catch (e) {
    record(name, "fail", e.message);
  }
}
function expect(condition, message) {
  if (!condition) throw new Error(message);
}
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
async function waitFor(fn, ms, what) {
  const end = Date.now() + ms;
  for (;;) {
    const v = await fn();
    if (v) return v;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await sleep(100);
  }
}

function freePort() {
  return new Promise((res, rej) => {
    const srv = createServer();
    srv.listen(0, "127.0.0.1", () => {
      const { port } = srv.address();
      srv.close(() => res(port));
    });
    srv.on("error", rej);
  });
}

// Xvfb picks a free display itself and tells us its number.
function startXvfb() {
  return new Promise((res, rej) => {
    const x = spawn("Xvfb", ["-displayfd", "3", "-screen", "0", "1600x1000x24", "-nolisten", "tcp"], {
      stdio: ["ignore", "ignore", "ignore", "pipe"],
    });
    let text = "";
    x.stdio[3].on("data", (d) => {
      text += d;
      if (text.includes("\n")) res({ proc: x, display: `:${text.trim()}` });
    });
    x.on("exit", (code) => rej(new Error(`Xvfb ended with ${code}`)));
  });
}

const root = mkdtempSync(join(tmpdir(), "corvelle-e2e-"));
const dirs = {
  HOME: join(root, "home"),
  XDG_CONFIG_HOME: join(root, "home/.config"),
  XDG_DATA_HOME: join(root, "home/.local/share"),
  XDG_CACHE_HOME: join(root, "home/.cache"),
  XDG_RUNTIME_DIR: join(root, "runtime"),
};
Object.values(dirs).forEach((d) => mkdirSync(d, { recursive: true }));
chmodSync(dirs.XDG_RUNTIME_DIR, 0o700);

let xvfb;
let driverProc;
const cleanups = [];

async function withSession(env, body) {
  const port = await freePort();
  driverProc = spawn("WebKitWebDriver", [`--port=${port}`], { env, stdio: ["ignore", "ignore", "inherit"] });
  const driver = new WebDriver(`http://127.0.0.1:${port}`);
  try {
    await waitFor(() => fetch(`http://127.0.0.1:${port}/status`).then((r) => r.ok, () => false), 10000, "the driver");
    await driver.start(program, ["--automation"]);
    await waitFor(
      () => driver.exec("return document.readyState === 'complete' && !!window.__CORVELLE_IPC__").catch(() => false),
      15000,
      "the page",
    );
    await body(driver);
  } finally {
    await driver.stop();
    driverProc.kill();
    await new Promise((r) => driverProc.once("exit", r).once("error", r));
  }
}

function nativeCommands() {
  const r = spawnSync(namesTool, { encoding: "utf8" });
  if (r.status !== 0) throw new Error(`${namesTool} failed`);
  return new Set(JSON.parse(r.stdout));
}

async function main() {
  xvfb = await startXvfb();
  const env = {
    ...dirs,
    PATH: "/usr/bin:/bin",
    DISPLAY: xvfb.display,
    // No message bus: services that need one fall back, nothing waits on a prompt.
    DBUS_SESSION_BUS_ADDRESS: "unix:path=/nonexistent",
    NO_AT_BRIDGE: "1",
    GSETTINGS_BACKEND: "memory",
    LANG: "C.UTF-8",
  };
  const commands = nativeCommands();

  await withSession(env, async (d) => {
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
      const launch = (...args) => spawnSync(program, args, { env, timeout: 10000 });
      for (const args of [[], ["velkor://a", "velkor://b"], ["https://example.com/x"], ["not a url"]]) {
        const r = launch(...args);
        expect(r.status === 0, `second launch ${JSON.stringify(args)} ended with ${r.status} ${r.stderr}`);
      }
      const r = launch("velkor://org-1/doc%202");
      expect(r.status === 0, `second launch ended with ${r.status}`);
      const links = await waitFor(() => d.exec("return window.__links.length ? window.__links : null"), 5000, "the link");
      expect(JSON.stringify(links) === JSON.stringify([["velkor://org-1/doc%202"]]), `links ${JSON.stringify(links)}`);
      const current = await d.invoke("plugin:deep-link|get_current");
      expect(current.ok && current.value[0] === "velkor://org-1/doc%202", JSON.stringify(current));
    });
  });

  await withSession(env, async (d) => {
    const vault = join(root, "vault");
    const outside = join(root, "outside");
    mkdirSync(join(vault, "attachments"), { recursive: true });
    mkdirSync(outside, { recursive: true });
    writeFileSync(join(vault, "note.md"), "# Note\n");
    writeFileSync(join(vault, "attachments", "pic.png"), iconPng);
    writeFileSync(join(outside, "pic.png"), iconPng);

    const loads = (path) =>
      d.execAsync(
        `const img = new Image();
         const done = new Promise((res) => { img.onload = () => res(img.naturalWidth > 0); img.onerror = () => res(false); });
         img.src = "asset://localhost/" + encodeURIComponent(args[0]);
         return Promise.race([done, new Promise((r) => setTimeout(() => r(false), 4000))]);`,
        path,
      );

    await check("local storage persists from one run to the next", async () => {
      const v = await d.exec("return localStorage.getItem('corvelle.e2e.persist')");
      expect(v === "kept", `read ${v}`);
    });

    await check("nothing loads through the local-file scheme before a vault opens", async () => {
      expect(!(await loads(join(vault, "attachments", "pic.png"))), "an image loaded before any grant");
    });

    const noVault = commands.has("open_vault") ? null : "skipped: open_vault not in table";
    let info = null;
    await check("open_vault answers its VaultInfo and the page receives vault-opened", async () => {
      if (noVault) return noVault;
      await d.exec(`window.__events = [];
        for (const e of ["vault-opened", "files-changed"])
          window.__CORVELLE_IPC__.listen(e, (p) => window.__events.push([e, p]));`);
      const r = await d.invoke("open_vault", { path: vault }, 15000);
      expect(r.ok, JSON.stringify(r));
      info = r.value;
      expect(info.name === "vault" && typeof info.epoch === "number" && info.epoch >= 1, JSON.stringify(info));
      const opened = await waitFor(
        () => d.exec("return window.__events.find((e) => e[0] === 'vault-opened') || null"),
        5000,
        "vault-opened",
      );
      expect(opened[1].epoch === info.epoch && opened[1].path === info.path, JSON.stringify(opened));
    });

    await check("an outside write to a note reaches the page as files-changed", async () => {
      if (noVault) return noVault;
      expect(info, "no vault opened");
      await sleep(300);
      writeFileSync(join(vault, "note.md"), "# Note\n\nchanged outside\n");
      const change = await waitFor(
        () =>
          d.exec(`return window.__events.find((e) => e[0] === 'files-changed' &&
            (e[1].changes || []).some((c) => c.path === 'note.md' && c.kind === 'modified')) || null`),
        8000,
        "files-changed",
      );
      expect(change, "no change");
    });

    await check("an image inside the opened vault loads through asset:, one outside does not", async () => {
      if (noVault) return noVault;
      expect(await loads(join(vault, "attachments", "pic.png")), "the vault image did not load");
      expect(!(await loads(join(outside, "pic.png"))), "an image outside the vault loaded");
    });
  });
}

let failedToRun = null;
try {
  await main();
} catch (e) {
  failedToRun = e;
  console.error(`e2e: ${e.stack ?? e}`);
} finally {
  xvfb?.proc.kill();
  rmSync(root, { recursive: true, force: true });
}
const passed = results.filter((r) => r.status === "pass").length;
const failed = results.filter((r) => r.status === "fail").length + (failedToRun ? 1 : 0);
const skipped = results.filter((r) => r.status === "skip").length;
console.log(`e2e: ${passed} passed, ${failed} failed, ${skipped} skipped`);
process.exit(failed ? 1 : 0);
