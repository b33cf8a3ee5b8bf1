import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { VaultInfo } from "../commands";
import { askLastVaultEarly, runStartup, takeLastVault, type StartupSteps } from "./startup";

const vault: VaultInfo = { path: "/vaults/notes", name: "notes", epoch: 3 };

function steps(opens: Array<"fail" | "ok">, last: VaultInfo | null = vault) {
  const log: string[] = [];
  const s: StartupSteps & { log: string[]; openedAt: number[] } = {
    log,
    openedAt: [],
    getLastVault: async () => last,
    openVault: async (path) => {
      s.openedAt.push(Date.now());
      log.push(`open ${path}`);
      if (opens.shift() === "fail") throw "index is busy";
      return vault;
    },
    setVault: (info) => log.push(`setVault ${info.epoch}`),
    refreshTree: async () => void log.push("refreshTree"),
    refreshTitles: async () => void log.push("refreshTitles"),
    initAuth: async () => void log.push("initAuth"),
    wait: (ms) => new Promise((r) => setTimeout(r, ms)),
    logError: (message, error) => log.push(`error ${message}: ${error}`),
  };
  return s;
}

describe("start-up sequence", () => {
  beforeEach(() => {
    vi.useFakeTimers();
    vi.setSystemTime(0);
  });
  afterEach(() => vi.useRealTimers());

  it("without a last vault opens nothing and restores the sign-in", async () => {
    const s = steps([], null);
    await runStartup(s);
    expect(s.log).toEqual(["initAuth"]);
  });

  it("reopens on the third attempt, 800 ms after the first", async () => {
    const s = steps(["fail", "fail", "ok"]);
    const done = runStartup(s);
    await vi.advanceTimersByTimeAsync(399);
    expect(s.openedAt).toEqual([0]);
    await vi.advanceTimersByTimeAsync(401);
    await done;
    expect(s.openedAt).toEqual([0, 400, 800]);
    expect(s.log.slice(3)).toEqual(["setVault 3", "refreshTree", "refreshTitles", "initAuth"]);
  });

  it("gives up after four failed attempts, logs it and still restores the sign-in", async () => {
    const s = steps(["fail", "fail", "fail", "fail", "ok"]);
    const done = runStartup(s);
    await vi.advanceTimersByTimeAsync(5000);
    await done;
    expect(s.openedAt).toEqual([0, 400, 800, 1200]);
    expect(s.log.filter((l) => !l.startsWith("open"))).toEqual(["error auto-reopen failed: index is busy", "initAuth"]);
  });

  it("a failing sign-in restore is logged and the sequence still ends", async () => {
    const s = steps([], null);
    s.initAuth = async () => {
      throw new Error("keychain locked");
    };
    await expect(runStartup(s)).resolves.toBeUndefined();
    expect(s.log).toEqual(["error auth init failed: Error: keychain locked"]);
  });

  it("announces a found last vault before opening it, and only then", async () => {
    const s = steps(["ok"]);
    s.vaultFound = () => void s.log.push("vaultFound");
    await runStartup(s);
    expect(s.log.slice(0, 2)).toEqual(["vaultFound", "open /vaults/notes"]);
    const none = steps([], null);
    none.vaultFound = () => void none.log.push("vaultFound");
    await runStartup(none);
    expect(none.log).toEqual(["initAuth"]);
  });

  it("takes the path of a last vault given as text", async () => {
    const s = steps(["ok"]);
    s.getLastVault = async () => "/vaults/old";
    await runStartup(s);
    expect(s.log[0]).toBe("open /vaults/old");
  });
});

describe("the last vault asked for early", () => {
  it("is the answer the sequence takes, once; a later run asks again", async () => {
    const get = vi.fn(async () => vault);
    askLastVaultEarly(get);
    expect(get).toHaveBeenCalledTimes(1);
    const s = steps(["ok"], null);
    s.getLastVault = () => takeLastVault(get);
    await runStartup(s);
    expect(get).toHaveBeenCalledTimes(1);
    expect(s.log).toEqual(["open /vaults/notes", "setVault 3", "refreshTree", "refreshTitles", "initAuth"]);
    await expect(takeLastVault(async () => null)).resolves.toBeNull();
  });

  it("fails the reopen when it failed, and the sign-in is still restored", async () => {
    const unhandled = vi.fn();
    process.on("unhandledRejection", unhandled);
    try {
      askLastVaultEarly(() => Promise.reject(new Error("core not ready")));
      await new Promise((r) => setTimeout(r, 0));
      const s = steps([]);
      s.getLastVault = () => takeLastVault(async () => vault);
      await runStartup(s);
      expect(s.log).toEqual(["error auto-reopen failed: Error: core not ready", "initAuth"]);
      expect(unhandled).not.toHaveBeenCalled();
    } finally {
      process.off("unhandledRejection", unhandled);
    }
  });
});
