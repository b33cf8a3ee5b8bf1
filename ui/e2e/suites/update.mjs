// Updating the real program: an installation laid out as versions/<v>/desktop
// with a `current` link, an update channel served over loopback HTTPS with a
// CA and a minisign key made here, and the About tab's check, install with
// progress and restart into the new version — the same process, now running
// the new version's program, with its window shown again, even when the
// display refuses it for a moment.
//
// It runs the update-test variant of the program (build/desktop_update_test),
// the only build that takes its channel from the environment.
import { spawnSync } from "node:child_process";
import { copyFileSync, existsSync, mkdirSync, readFileSync, readlinkSync, readdirSync, rmSync, statSync, symlinkSync, writeFileSync } from "node:fs";
import { createServer } from "node:https";
import { connect, createServer as createSocketServer } from "node:net";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));
const RESOURCES = join(here, "../../../resources");

export const name = "update";

function sh(cmd, args, opts = {}) {
  const r = spawnSync(cmd, args, { encoding: "utf8", ...opts });
  if (r.status !== 0) throw new Error(`${cmd} ${args.join(" ")}: ${r.stderr || r.stdout}`);
  return r.stdout;
}

// A CA and a server certificate for 127.0.0.1 signed by it.
function makeCertificates(dir) {
  const o = (args) => sh("openssl", args, { cwd: dir });
  o(["req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj", "/CN=corvelle-update-test-ca", "-keyout", "ca.key", "-out", "ca.pem"]);
  o(["req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=127.0.0.1", "-keyout", "srv.key", "-out", "srv.csr"]);
  writeFileSync(join(dir, "san.ext"), "subjectAltName=IP:127.0.0.1\n");
  o(["x509", "-req", "-in", "srv.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial", "-days", "1", "-extfile", "san.ext", "-out", "srv.pem"]);
  return { ca: join(dir, "ca.pem"), cert: readFileSync(join(dir, "srv.pem")), key: readFileSync(join(dir, "srv.key")) };
}

const b64 = (text) => Buffer.from(text).toString("base64");

// A minisign key without a password, and the package signed with it.
function signPackage(dir, packagePath) {
  sh("minisign", ["-G", "-W", "-f", "-p", join(dir, "update.pub"), "-s", join(dir, "update.key")]);
  sh("minisign", ["-S", "-s", join(dir, "update.key"), "-m", packagePath, "-x", `${packagePath}.minisig`]);
  return { pubkey: b64(readFileSync(join(dir, "update.pub"), "utf8")), signature: b64(readFileSync(`${packagePath}.minisig`, "utf8")) };
}

const bumpPatch = (v) => v.replace(/^(\d+)\.(\d+)\.(\d+).*$/, (_, a, b, c) => `${a}.${b}.${Number(c) + 1}`);

// The loopback channel: latest.json once `manifest` is set (404 before), and
// the package sent in slices with pauses, so the download's progress shows.
function serveChannel({ cert, key }, files) {
  const server = createServer({ cert, key }, (req, res) => {
    if (req.url === "/latest.json" && files.manifest) {
      res.writeHead(200, { "Content-Type": "application/json" });
      res.end(JSON.stringify(files.manifest));
      return;
    }
    if (req.url === "/app.tar.gz" && files.package) {
      const body = files.package;
      res.writeHead(200, { "Content-Type": "application/gzip", "Content-Length": body.length });
      const slice = Math.ceil(body.length / 40);
      let at = 0;
      const next = () => {
        if (at >= body.length) return void res.end();
        res.write(body.subarray(at, at + slice));
        at += slice;
        setTimeout(next, 60);
      };
      next();
      return;
    }
    res.writeHead(404).end();
  });
  return new Promise((resolve) => server.listen(0, "127.0.0.1", () => resolve(server)));
}

const programPid = (home, root) => {
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      if (!readFileSync(`/proc/${entry}/environ`, "latin1").includes(`HOME=${home}\0`)) continue;
      if (readlinkSync(`/proc/${entry}/exe`).startsWith(root)) return Number(entry);
    } catch {
      // gone, or not ours to read
    }
  }
  return null;
};

// The mapped top-level windows titled "Corvelle" whose owner is `pid`.
function shownWindowsOf(pid, display) {
  const tree = spawnSync("xwininfo", ["-root", "-tree", "-display", display], { encoding: "utf8" }).stdout ?? "";
  const ids = [...tree.matchAll(/^\s*(0x[0-9a-f]+) "Corvelle"/gm)].map((m) => m[1]);
  return ids.filter((id) => {
    const owner = spawnSync("xprop", ["-display", display, "-id", id, "_NET_WM_PID"], { encoding: "utf8" }).stdout ?? "";
    const info = spawnSync("xwininfo", ["-display", display, "-id", id], { encoding: "utf8" }).stdout ?? "";
    return owner.includes(`= ${pid}`) && /Map State: IsViewable/.test(info);
  });
}

// A display of its own in front of the real one, which can refuse new
// connections for a while: what an X server does to a client that connects
// while it resets, after its last client left (the old program, at the
// restart's exec). `refused` counts the connections it dropped.
async function displayRelay(display) {
  const real = `/tmp/.X11-unix/X${display.replace(/^[^:]*:/, "").split(".")[0]}`;
  for (let n = 600; n < 700; n++) {
    const lock = `/tmp/.X${n}-lock`;
    try {
      writeFileSync(lock, `${String(process.pid).padStart(10)}\n`, { flag: "wx" });
    } catch {
      continue; // taken
    }
    const path = `/tmp/.X11-unix/X${n}`;
    rmSync(path, { force: true }); // left by a server that is gone: its lock was gone too
    const relay = { display: `:${n}`, refusing: false, refused: 0 };
    const server = createSocketServer((c) => {
      if (relay.refusing) {
        relay.refused += 1;
        c.destroy();
        return;
      }
      const up = connect(real);
      c.pipe(up).pipe(c);
      const end = () => {
        c.destroy();
        up.destroy();
      };
      c.on("error", end).on("close", end);
      up.on("error", end).on("close", end);
    });
    await new Promise((res, rej) => server.once("error", rej).listen(path, res));
    relay.close = () => {
      server.close();
      rmSync(path, { force: true });
      rmSync(lock, { force: true });
    };
    return relay;
  }
  throw new Error("no free display number for the relay");
}

const status = (d) => d.exec(`return document.querySelector(".about-tab .update-status")?.textContent ?? null`);

export async function run({ launch, check, expect, waitFor, sleep, tempDir, program, env }) {
  const variant = join(dirname(program), "desktop_update_test");
  if (!existsSync(variant)) {
    await check("the update-test program exists", async () => expect(false, `${variant} is missing: build the project first`));
    return;
  }

  // The version this build reports, read from a plain launch of the variant.
  let current = null;
  await launch(async (d) => {
    const v = await d.invoke("plugin:app|version");
    current = v.ok ? v.value : null;
  }, { CORVELLE_RESOURCE_DIR: RESOURCES }, variant);
  const offered = current && bumpPatch(current);

  const work = tempDir("channel");
  const certs = makeCertificates(work);
  const pkgDir = join(work, "pkg");
  mkdirSync(pkgDir);
  copyFileSync(variant, join(pkgDir, "desktop"));
  const packagePath = join(work, "app.tar.gz");
  sh("tar", ["-czf", packagePath, "-C", pkgDir, "."]);
  const { pubkey, signature } = signPackage(work, packagePath);
  const files = { manifest: null, package: readFileSync(packagePath) };
  const server = await serveChannel(certs, files);
  const base = `https://127.0.0.1:${server.address().port}`;

  const root = join(tempDir("install"), "app");
  const oldProgram = join(root, "versions", current ?? "unknown", "desktop");
  const newProgram = join(root, "versions", offered ?? "unknown", "desktop");
  mkdirSync(dirname(oldProgram), { recursive: true });
  copyFileSync(variant, oldProgram);
  symlinkSync(join("versions", current ?? "unknown"), join(root, "current"));

  const relay = await displayRelay(env.DISPLAY);
  const channel = {
    DISPLAY: relay.display,
    CORVELLE_RESOURCE_DIR: RESOURCES,
    CORVELLE_UPDATER_ENDPOINT: `${base}/latest.json`,
    CORVELLE_UPDATER_PUBKEY: pubkey,
    CORVELLE_UPDATER_CA_FILE: certs.ca,
  };
  try {
    await launch(async (d) => {
      let pid = null;
      await check("the installed program runs from its version folder", async () => {
        expect(current && offered, `version ${current}`);
        pid = await waitFor(() => programPid(env.HOME, root), 5000, "the program's process");
        expect(readlinkSync(`/proc/${pid}/exe`) === oldProgram, readlinkSync(`/proc/${pid}/exe`));
      });
      if (!pid) return;

      files.manifest = {
        version: offered,
        notes: "- Faster <b>updates</b>",
        pub_date: "2026-12-16T00:00:00Z",
        required: false,
        platforms: { "linux-x86_64": { url: `${base}/app.tar.gz`, signature } },
      };

      await check("About's check finds the offered version", async () => {
        await d.exec("window.__CORVELLE_AUTOMATION__.showView('account-settings')");
        const at = await waitFor(
          () => d.exec(`return [...document.querySelectorAll(".settings-nav-item")].findIndex((b) => b.textContent === "About") + 1 || null`),
          5000,
          "the About tab",
        );
        await d.click(await d.find(`.settings-nav-item:nth-child(${at})`));
        await waitFor(() => d.exec(`const b = document.querySelector(".update-check-btn"); return b && !b.disabled`), 30000, "the start-up check to end");
        await d.click(await d.find(".update-check-btn"));
        const detail = await waitFor(
          () => d.exec(`return document.querySelector(".about-tab .update-detail .subhead")?.textContent ?? null`),
          15000,
          "the offer",
        );
        expect(detail === `Version ${offered} available`, detail);
        const notes = await d.exec(`const n = document.querySelector(".about-tab .release-notes"); return [n?.textContent, !!n?.querySelector("b")]`);
        expect(notes[0] === "- Faster <b>updates</b>" && notes[1] === false, JSON.stringify(notes));
        expect((await status(d)) === "An update is available.", await status(d));
      });

      await check("Install & Restart downloads with progress and restarts into the new version", async () => {
        // The X server may hand the new window the old one's id, so the old
        // window is marked: a window without the mark is a new one.
        const before = shownWindowsOf(pid, env.DISPLAY);
        expect(before.length > 0, "the window before the update");
        for (const id of before) sh("xprop", ["-display", env.DISPLAY, "-id", id, "-f", "_CORVELLE_OLD", "8s", "-set", "_CORVELLE_OLD", "1"]);
        const marked = (id) => /_CORVELLE_OLD\(STRING\) = "1"/.test(
          spawnSync("xprop", ["-display", env.DISPLAY, "-id", id, "_CORVELLE_OLD"], { encoding: "utf8" }).stdout ?? "");
        expect(before.every(marked), "the old window carries the mark");
        const buttons = await d.findAll(".about-tab .update-detail button.primary");
        // The restarted program finds the display refusing it at first.
        relay.refusing = true;
        await d.click(buttons[0]);
        const seen = new Set();
        const end = Date.now() + 60000;
        while (Date.now() < end) {
          const s = await status(d).catch(() => null);
          if (s === null) break; // the page went away with the restart
          seen.add(s);
          if (s.startsWith("Couldn't")) break;
          await sleep(40);
        }
        const percents = [...seen].map((s) => /^Downloading .* — (\d+)%$/.exec(s)?.[1]).filter(Boolean).map(Number);
        expect(percents.length >= 2 && percents.some((p) => p > 0 && p < 100), `statuses seen: ${[...seen].join(" | ")}`);
        expect([...seen].every((s) => !s.startsWith("Couldn't")), [...seen].join(" | "));
        await waitFor(
          () => {
            try {
              return readlinkSync(`/proc/${pid}/exe`) === newProgram;
            } catch {
              return false;
            }
          },
          20000,
          "the process to run the new version",
        );
        await waitFor(() => relay.refused > 0 || null, 10000, "the restarted program to knock at the refusing display");
        await sleep(1000);
        relay.refusing = false;
        expect(readlinkSync(join(root, "current")) === join("versions", offered), readlinkSync(join(root, "current")));
        expect(statSync(oldProgram).isFile(), "the old version is kept beside the new one");
        // a window the restarted program made, not one left over from before
        await waitFor(() => shownWindowsOf(pid, env.DISPLAY).some((id) => !marked(id)) || null, 20000, "the window to show again");
      });
    }, channel, join(root, "current", "desktop"));
  } finally {
    relay.refusing = false;
    relay.close();
    server.close();
  }
}
