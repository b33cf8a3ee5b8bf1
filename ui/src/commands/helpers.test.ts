import { afterEach, describe, expect, it } from "vitest";
import { onFileChanged, onFilesChanged, onVaultOpened } from "./events";
import { openPathOrReveal, revealActionLabel, revealOrOpenPath } from "./opener";
import { detectPlatform } from "./platform";
import { installFakeBridge } from "./testBridge";
import { isVaultMismatch } from "./vaultMismatch";

afterEach(() => {
  delete globalThis.__CORVELLE_IPC__;
});

describe("isVaultMismatch", () => {
  const text = "vault-mismatch: caller pinned vault epoch 3, but epoch 4 is open";
  it.each([
    [text, true],
    [new Error(text), true],
    ["Vault-mismatch: caller pinned vault epoch 3, but epoch 4 is open", false],
    [new Error("no vault is open"), false],
    [null, false],
    [42, false],
    [{ message: text }, false],
  ])("%j → %s", (error, expected) => {
    expect(isVaultMismatch(error)).toBe(expected);
  });
});

describe("event subscriptions", () => {
  it("hand over change lists, one entry at a time, and unsubscribe", async () => {
    const fake = installFakeBridge();
    const lists: unknown[] = [];
    const entries: unknown[] = [];
    const stopLists = await onFilesChanged((l) => lists.push(l));
    await onFileChanged((c) => entries.push(c.path));
    const a = { path: "a.md", kind: "modified" };
    const b = { path: "b.md", kind: "removed" };
    fake.emit("files-changed", { changes: [a, b] });
    fake.emit("files-changed", {});
    stopLists();
    fake.emit("files-changed", { changes: [a] });
    expect(lists).toEqual([[a, b], []]);
    expect(entries).toEqual(["a.md", "b.md", "a.md"]);
    expect(fake.listenerCount("files-changed")).toBe(1);
  });

  it("passes the opened vault through", async () => {
    const fake = installFakeBridge();
    const seen: unknown[] = [];
    await onVaultOpened((v) => seen.push(v));
    fake.emit("vault-opened", { path: "/v", name: "v", epoch: 2 });
    expect(seen).toEqual([{ path: "/v", name: "v", epoch: 2 }]);
  });
});

describe("opener helpers", () => {
  const outcomes = (open: boolean, reveal: boolean) => (c: { command: string }) => {
    const ok = c.command.endsWith("open_path") ? open : reveal;
    return ok ? null : Promise.reject(`${c.command} failed`);
  };

  it.each([
    ["openPathOrReveal", true, true, ["open_path"], null],
    ["openPathOrReveal", false, true, ["open_path", "reveal_item_in_dir"], null],
    ["openPathOrReveal", false, false, ["open_path", "reveal_item_in_dir"], "plugin:opener|reveal_item_in_dir failed"],
    ["revealOrOpenPath", true, true, ["reveal_item_in_dir"], null],
    ["revealOrOpenPath", true, false, ["reveal_item_in_dir", "open_path"], null],
    ["revealOrOpenPath", false, false, ["reveal_item_in_dir", "open_path"], "plugin:opener|open_path failed"],
  ] as const)("%s (open ok %s, reveal ok %s)", async (name, open, reveal, order, error) => {
    const fake = installFakeBridge(outcomes(open, reveal));
    const run = (name === "openPathOrReveal" ? openPathOrReveal : revealOrOpenPath)("/home/u/a.pdf");
    if (error) await expect(run).rejects.toBe(error);
    else await run;
    expect(fake.calls.map((c) => c.command.split("|")[1])).toEqual(order);
    const reveals = fake.calls.filter((c) => c.command.endsWith("reveal_item_in_dir"));
    reveals.forEach((c) => expect(c.args).toStrictEqual({ paths: ["/home/u/a.pdf"] }));
  });

  it.each([
    ["Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0)", "Reveal in Finder"],
    ["Mozilla/5.0 (iPad; CPU OS 17_0)", "Reveal in Finder"],
    ["Mozilla/5.0 (Windows NT 10.0; Win64; x64)", "Show in Explorer"],
    ["Mozilla/5.0 (X11; Linux x86_64)", "Show in file manager"],
    ["", "Show in file manager"],
  ])("reveal label for %j", (ua, label) => {
    expect(revealActionLabel(ua)).toBe(label);
  });
});

describe("detectPlatform", () => {
  it.each([
    ["Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0) AppleWebKit/605.1.15", "macos"],
    ["Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36", "windows"],
    ["Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko)", "linux"],
    ["Mozilla/5.0 (X11; FreeBSD amd64)", "linux"],
    ["SomethingElse/1.0", "other"],
    ["", "other"],
  ])("%j → %s", (ua, platform) => {
    expect(detectPlatform(ua)).toBe(platform);
  });
});
