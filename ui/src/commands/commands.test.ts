import { execFileSync } from "node:child_process";
import { existsSync } from "node:fs";
import { resolve } from "node:path";
import { afterEach, describe, expect, it } from "vitest";
import * as commands from "./commands";
import { installFakeBridge } from "./testBridge";
import cases from "./wrapperCases.json";

type Case = { wrapper: string; call: unknown[]; command: string; args: Record<string, unknown> };
const table = cases as Case[];

// {"$bytes": [...]} in the case table stands for a typed byte array parameter.
function revive(value: unknown): unknown {
  if (Array.isArray(value)) return value.map(revive);
  if (value && typeof value === "object") {
    const bytes = (value as { $bytes?: number[] }).$bytes;
    if (bytes) return Uint8Array.from(bytes);
    return Object.fromEntries(Object.entries(value).map(([k, v]) => [k, revive(v)]));
  }
  return value;
}

const wrappers = commands as unknown as Record<string, (...a: unknown[]) => Promise<unknown>>;

afterEach(() => {
  delete globalThis.__CORVELLE_IPC__;
});

describe("command wrappers", () => {
  it.each(table.map((c) => [`${c.wrapper}(${JSON.stringify(c.call)})`, c] as const))(
    "%s sends exactly its command and keys",
    async (_label, c) => {
      const fake = installFakeBridge(() => []);
      await wrappers[c.wrapper]!(...(revive(c.call) as unknown[]));
      expect(fake.calls).toHaveLength(1);
      expect(fake.calls[0]!.command).toBe(c.command);
      // Compared after a JSON round trip: a key whose value is undefined
      // would vanish on the way to the core.
      expect(JSON.parse(JSON.stringify(fake.calls[0]!.args))).toStrictEqual(c.args);
    },
  );

  it("every wrapper has a case in the table", () => {
    const covered = new Set(table.map((c) => c.wrapper));
    const exported = Object.keys(commands).filter((k) => typeof wrappers[k] === "function");
    expect(exported.filter((k) => !covered.has(k))).toEqual([]);
  });

  it("create wrappers never pin an epoch", async () => {
    const fake = installFakeBridge();
    await commands.createNote("", "A", 5);
    await commands.createFolder("", "B", 0);
    expect(fake.calls.map((c) => c.args.expectedEpoch)).toEqual([null, null]);
  });

  it("turns byte results back into typed arrays", async () => {
    installFakeBridge(({ command }) =>
      command === "list_yjs_state_vectors" ? [{ docId: "d", stateVector: [3, 4] }] : [9, 8, 7],
    );
    expect(await commands.readBinaryFile("a.png", 1)).toEqual(Uint8Array.from([9, 8, 7]));
    expect(await commands.readExternalFile("/x")).toBeInstanceOf(Uint8Array);
    const [entry] = await commands.listYjsStateVectors(1);
    expect(entry!.docId).toBe("d");
    expect(entry!.stateVector).toEqual(Uint8Array.from([3, 4]));
  });

  it("rejects with the command error unchanged", async () => {
    const error = "vault-mismatch: caller pinned vault epoch 1, but epoch 2 is open";
    installFakeBridge(() => Promise.reject(error));
    await expect(commands.readNote("a.md", 1)).rejects.toBe(error);
    await expect(commands.readBinaryFile("a.png", 1)).rejects.toBe(error);
  });

  it("rejects with an Error when no bridge is injected", async () => {
    await expect(commands.getLastVault()).rejects.toBeInstanceOf(Error);
  });
});

// The native side's own list of commands, printed by a small tool of the
// native build: every wrapper names a command that exists. Commands without
// a wrapper yet (besides the three the front end never calls) are listed.
const tool = process.env.CORVELLE_COMMAND_NAMES ?? resolve(__dirname, "../../../build/command_names");
const NOT_WRAPPED = ["is_vault", "get_vault_epoch", "set_vaults_root"];

describe.skipIf(!existsSync(tool))("wrappers against the native command table", () => {
  it("name only commands the core has", () => {
    const native = new Set<string>(JSON.parse(execFileSync(tool, { encoding: "utf8" })));
    const wrapped = [...new Set(table.map((c) => c.command))];
    expect(wrapped.filter((n) => !native.has(n))).toEqual([]);
    const unwrapped = [...native].filter((n) => !NOT_WRAPPED.includes(n) && !wrapped.includes(n));
    if (unwrapped.length) console.warn(`[commands] native commands without a wrapper: ${unwrapped.join(", ")}`);
  });
});
