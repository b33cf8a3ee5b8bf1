// The end-to-end harness: a private Xvfb display, one WebKitWebDriver session
// per program launch, per-suite home folders, and the check/expect/waitFor
// helpers suites use. A suite is a module in suites/ listed in run.mjs:
//
//   export const name = "theme";
//   export async function run({ launch, check, expect, waitFor, tempDir }) {
//     await launch(async (d) => {
//       await check("what the case shows", async () => { expect(await d.exec("return 1") === 1, "why"); });
//     }, { EXTRA_ENV: "for this launch" });
//   }
//
// Each suite gets its own home folder (so local storage is shared by its own
// launches only), and more by name for instances that run side by side:
// `launchAs("second", async (d2) => ...)` inside a `launch`. `d` is the
// WebDriver of webdriver.mjs (exec, execAsync, invoke).
import { spawn, spawnSync } from "node:child_process";
import { chmodSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync } from "node:fs";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { WebDriver } from "./webdriver.mjs";

const results = [];

function record(name, status, detail = "") {
  results.push({ name, status, detail });
  console.log(`${status === "pass" ? "ok  " : status === "skip" ? "skip" : "FAIL"} ${name}${detail ? ` — ${detail}` : ""}`);
}

// Runs one case. A body that returns a string is skipped with that reason.
export async function check(name, body) {
  try {
    const skipped = await body();
    if (typeof skipped === "string") record(name, "skip", skipped);
    else record(name, "pass");
  } catch (e) {
    record(name, "fail", e.message);
  }
}

export function expect(condition, message) {
  if (!condition) throw new Error(message);
}

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

export async function waitFor(fn, ms, what) {
  const end = Date.now() + ms;
  for (;;) {
    const v = await fn();
    if (v) return v;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await sleep(100);
  }
}

// WebDriver key values, and the W3C action sources suites send.
export const KEY = { CONTROL: "\uE009", ENTER: "\uE007" };

export const keyChord = (modifier, key) => ({
  type: "key",
  id: "keyboard",
  actions: [
    { type: "keyDown", value: modifier },
    { type: "keyDown", value: key },
    { type: "keyUp", value: key },
    { type: "keyUp", value: modifier },
  ],
});

export const mouseActions = (actions) => ({ type: "pointer", id: "mouse", parameters: { pointerType: "mouse" }, actions });

// Performs the action sources, then releases whatever they left pressed.
export async function performActions(d, sources) {
  await d.request("POST", d.s("/actions"), { actions: sources });
  await d.request("DELETE", d.s("/actions")).catch(() => {});
}

export const chord = (d, modifier, key) => performActions(d, [keyChord(modifier, key)]);

export const clickAt = (d, x, y) =>
  performActions(d, [
    mouseActions([
      { type: "pointerMove", origin: "viewport", x: Math.round(x), y: Math.round(y) },
      { type: "pointerDown", button: 0 },
      { type: "pointerUp", button: 0 },
    ]),
  ]);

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
    // Every launch adds X clients (the program and the engine's helper
    // processes) that may linger a moment after their session; a whole run
    // stays well inside a larger client table. Without -noreset the server
    // resets whenever its last client leaves and drops any client that
    // connected meanwhile: a program restarting in place (the update) or a
    // launch right after another's end then cannot open the display.
    const x = spawn("Xvfb", ["-displayfd", "3", "-screen", "0", "1600x1000x24", "-nolisten", "tcp", "-maxclients", "2048", "-noreset"], {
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

// A home and XDG folders under `root`, so a suite's runs share local storage
// with each other and with nobody else.
function homeFolders(root) {
  const dirs = {
    HOME: join(root, "home"),
    XDG_CONFIG_HOME: join(root, "home/.config"),
    XDG_DATA_HOME: join(root, "home/.local/share"),
    XDG_CACHE_HOME: join(root, "home/.cache"),
    XDG_RUNTIME_DIR: join(root, "runtime"),
  };
  Object.values(dirs).forEach((d) => mkdirSync(d, { recursive: true }));
  chmodSync(dirs.XDG_RUNTIME_DIR, 0o700);
  return dirs;
}

// Pids of the program instances started with this home folder: the driver
// starts them, so their pids are found by their environment.
function programsWithHome(home) {
  const mark = `HOME=${home}\0`;
  const pids = [];
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      if (readFileSync(`/proc/${entry}/environ`, "latin1").includes(mark)) pids.push(Number(entry));
    } catch {
      // gone already, or not ours to read
    }
  }
  return pids.filter((pid) => pid !== process.pid);
}

// Waits for the instances of a finished session to end, so none outlives
// its folders; one that hangs on is ended.
async function reapPrograms(home) {
  const end = Date.now() + 5000;
  let left = programsWithHome(home);
  while (left.length && Date.now() < end) {
    await sleep(100);
    left = programsWithHome(home);
  }
  for (const pid of left) {
    try {
      process.kill(pid, "SIGKILL");
    } catch {
      // ended meanwhile
    }
  }
}

// Starts the program under a fresh driver, waits for the page and its bridge,
// runs `body(driver)` and ends the session whatever happens.
async function withSession(program, env, body) {
  const port = await freePort();
  const driverProc = spawn("WebKitWebDriver", [`--port=${port}`], { env, stdio: ["ignore", "ignore", "inherit"] });
  const driver = new WebDriver(`http://127.0.0.1:${port}`);
  try {
    await waitFor(() => fetch(`http://127.0.0.1:${port}/status`).then((r) => r.ok, () => false), 10000, "the driver");
    await driver.start(program, ["--automation"]);
    await waitFor(
      () => driver.exec("return document.readyState === 'complete' && !!window.__CORVELLE_IPC__ && window.__CORVELLE_AUTOMATION__?.ready !== false").catch(() => false),
      90000,
      "the page",
    );
    return await body(driver);
  } finally {
    await driver.stop();
    driverProc.kill();
    await new Promise((r) => driverProc.once("exit", r).once("error", r));
    await reapPrograms(env.HOME);
  }
}

function nativeCommands(namesTool) {
  const r = spawnSync(namesTool, { encoding: "utf8" });
  if (r.status !== 0) throw new Error(`${namesTool} failed`);
  return new Set(JSON.parse(r.stdout));
}

// Reloads the page and waits until it and its bridge are back.
export async function reload(driver) {
  await driver.exec("location.reload()");
  await sleep(300);
  await waitFor(
    () => driver.exec("return document.readyState === 'complete' && !!window.__CORVELLE_IPC__ && window.__CORVELLE_AUTOMATION__?.ready !== false").catch(() => false),
    10000,
    "reload",
  );
}

// Runs the suites in order; `only` (names) narrows them. Returns the exit status.
export async function runSuites(suites, { program, namesTool, only = [] }) {
  const chosen = only.length ? suites.filter((s) => only.includes(s.name)) : suites;
  const unknown = only.filter((n) => !suites.some((s) => s.name === n));
  if (unknown.length) console.error(`e2e: no suite named ${unknown.join(", ")}`);

  const root = mkdtempSync(join(tmpdir(), "corvelle-e2e-"));
  let xvfb;
  let failedToRun = unknown.length ? 1 : 0;
  let commands;
  try {
    xvfb = await startXvfb();
    for (const suite of chosen) {
      const suiteRoot = join(root, suite.name);
      const base = {
        PATH: "/usr/bin:/bin",
        DISPLAY: xvfb.display,
        // No message bus: services that need one fall back, nothing waits on a prompt.
        DBUS_SESSION_BUS_ADDRESS: "unix:path=/nonexistent",
        NO_AT_BRIDGE: "1",
        GSETTINGS_BACKEND: "memory",
        LANG: "C.UTF-8",
      };
      const env = { ...homeFolders(suiteRoot), ...base };
      // Further homes by name, each with its own runtime folder: the program
      // admits one instance per runtime folder, so launches with different
      // homes run at the same time.
      const homes = new Map();
      const home = (homeName) => {
        if (!/^[a-z0-9-]+$/.test(homeName)) throw new Error(`a home name is lower-case letters, digits and "-": ${homeName}`);
        if (!homes.has(homeName)) homes.set(homeName, { ...homeFolders(join(suiteRoot, "homes", homeName)), ...base });
        return homes.get(homeName);
      };
      let tempCount = 0;
      const ctx = {
        program,
        namesTool,
        env,
        root: suiteRoot,
        get commands() {
          commands ??= nativeCommands(namesTool);
          return commands;
        },
        // A launch of the program; `extraEnv` adds to or overrides the suite's environment,
        // `otherProgram` starts another binary in its place.
        launch: (body, extraEnv = {}, otherProgram = program) => withSession(otherProgram, { ...env, ...extraEnv }, body),
        // The environment of the named home, and a launch in it; launches in
        // different homes may be nested.
        home,
        launchAs: (homeName, body, extraEnv = {}) => withSession(program, { ...home(homeName), ...extraEnv }, body),
        // A new empty folder inside the suite's temporary root.
        tempDir: (label = "dir") => {
          const dir = join(suiteRoot, `${label}-${++tempCount}`);
          mkdirSync(dir, { recursive: true });
          return dir;
        },
        check,
        expect,
        waitFor,
        sleep,
        reload,
      };
      try {
        await suite.run(ctx);
      } catch (e) {
        failedToRun += 1;
        console.error(`e2e: suite ${suite.name} stopped: ${e.stack ?? e}`);
      }
    }
  } catch (e) {
    failedToRun += 1;
    console.error(`e2e: ${e.stack ?? e}`);
  } finally {
    xvfb?.proc.kill();
    rmSync(root, { recursive: true, force: true });
  }
  const passed = results.filter((r) => r.status === "pass").length;
  const failed = results.filter((r) => r.status === "fail").length + failedToRun;
  const skipped = results.filter((r) => r.status === "skip").length;
  console.log(`e2e: ${passed} passed, ${failed} failed, ${skipped} skipped`);
  return failed ? 1 : 0;
}
