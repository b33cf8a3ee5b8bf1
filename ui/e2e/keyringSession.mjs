// A private D-Bus session with an unlocked keyring of its own, for one
// simulated computer: two instances that shared one keyring would read each
// other's sign-in (the token is kept under the server's address), so a
// second member's first start would come up signed in as the first.
//
//   const k = await startKeyringSession(folder); ... env DBUS_SESSION_BUS_ADDRESS: k.address ...; await k.stop();
//
// The keyring lives in `folder` and outlasts restarts of the program; it ends
// with stop().
import { spawn, spawnSync } from "node:child_process";
import { mkdirSync } from "node:fs";
import { join } from "node:path";

const INNER = `printf %s corvelle-test | gnome-keyring-daemon --unlock --components=secrets >/dev/null
echo "$DBUS_SESSION_BUS_ADDRESS"
exec sleep 2147483647`;

export function keyringSessionsAvailable() {
  return ["dbus-run-session", "gnome-keyring-daemon"].every((c) => spawnSync("sh", ["-c", `command -v ${c}`]).status === 0);
}

export function startKeyringSession(folder, { timeoutMs = 20000 } = {}) {
  const dirs = { HOME: folder, XDG_CONFIG_HOME: join(folder, "config"), XDG_DATA_HOME: join(folder, "data"), XDG_CACHE_HOME: join(folder, "cache"), XDG_RUNTIME_DIR: join(folder, "runtime") };
  for (const d of Object.values(dirs)) mkdirSync(d, { recursive: true, mode: 0o700 });
  const proc = spawn("dbus-run-session", ["--", "sh", "-c", INNER], {
    env: { PATH: process.env.PATH ?? "/usr/bin:/bin", ...dirs },
    stdio: ["ignore", "pipe", "ignore"],
    // its own process group, so stop() ends the bus, the keyring and the shell together
    detached: true,
  });
  const stop = () =>
    new Promise((resolve) => {
      if (proc.exitCode !== null || proc.signalCode !== null) return resolve();
      proc.once("exit", () => resolve());
      try {
        process.kill(-proc.pid, "SIGTERM");
      } catch {
        resolve();
      }
    });
  return new Promise((resolve, reject) => {
    let text = "";
    const timer = setTimeout(() => {
      void stop();
      reject(new Error("the private keyring session did not start"));
    }, timeoutMs);
    proc.stdout.on("data", (chunk) => {
      text += chunk;
      const line = text.split("\n").find((l) => l.startsWith("unix:"));
      if (!line) return;
      clearTimeout(timer);
      resolve({ address: line.trim(), stop });
    });
    proc.once("exit", (code) => {
      clearTimeout(timer);
      reject(new Error(`the private keyring session ended at once (${code})`));
    });
  });
}
