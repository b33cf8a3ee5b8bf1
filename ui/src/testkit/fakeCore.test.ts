import { afterEach, describe, expect, it, vi } from "vitest";
import { listTree, onVaultOpened, openVault, readNote } from "../commands";
import { installFakeCore, type FakeCore } from "./fakeCore";
import { settle } from "./deferred";

let core: FakeCore | undefined;
afterEach(() => core?.uninstall());

describe("fake core", () => {
  it("leaves unhandled calls pending until the test answers, in call order", async () => {
    core = installFakeCore();
    const first = readNote("a.md", 3);
    const second = readNote("b.md", 3);
    expect(core.pending("read_note").map((c) => c.args.path)).toEqual(["a.md", "b.md"]);

    const seen: string[] = [];
    void first.then((v) => seen.push(v));
    void second.then((v) => seen.push(v), () => seen.push("failed"));
    core.next("read_note").resolve("A");
    await settle();
    expect(seen).toEqual(["A"]);
    expect(core.next("read_note").args).toEqual({ path: "b.md", expectedEpoch: 3 });
    core.next("read_note").reject("vault-mismatch");
    await expect(second).rejects.toBe("vault-mismatch");
    expect(seen).toEqual(["A", "failed"]);
    expect(core.callsOf("read_note").map((c) => c.state)).toEqual(["resolved", "rejected"]);
  });

  it("answers through a handler: a value, a function of the args, a throw", async () => {
    core = installFakeCore({
      list_tree: { id: "", name: "v", path: "", isDir: true, children: [], childrenLoaded: true, modified: 0 },
      open_vault: (args) => ({ path: args.path, name: "v", epoch: 7 }),
      read_note: () => {
        throw "not found";
      },
    });
    await expect(listTree(1)).resolves.toMatchObject({ name: "v" });
    await expect(openVault("/x")).resolves.toEqual({ path: "/x", name: "v", epoch: 7 });
    await expect(readNote("n.md")).rejects.toBe("not found");
    expect(core.pending()).toEqual([]);
    expect(core.calls.map((c) => c.state)).toEqual(["answered", "answered", "answered"]);
  });

  it("switches a command between handled and pending", async () => {
    core = installFakeCore({ read_note: "x" });
    await expect(readNote("a.md")).resolves.toBe("x");
    core.handle("read_note", undefined);
    void readNote("b.md");
    expect(core.next("read_note").args.path).toBe("b.md");
  });

  it("refuses a second answer and says which calls were made when one is missing", () => {
    core = installFakeCore();
    void readNote("a.md");
    const call = core.next("read_note");
    call.resolve("once");
    expect(() => call.resolve("twice")).toThrow(/already answered/);
    expect(() => core!.next("list_tree")).toThrow("no pending list_tree call (calls so far: read_note)");
  });

  it("delivers emitted events to listeners until they unsubscribe", async () => {
    core = installFakeCore();
    const heard = vi.fn();
    const stop = await onVaultOpened(heard);
    core.emit("vault-opened", { path: "/v", name: "v", epoch: 2 });
    stop();
    core.emit("vault-opened", { path: "/w", name: "w", epoch: 3 });
    expect(heard).toHaveBeenCalledTimes(1);
    expect(core.listenerCount("vault-opened")).toBe(0);
  });

  it("finds a call made after several awaits", async () => {
    core = installFakeCore();
    const action = (async () => {
      await Promise.resolve();
      await Promise.resolve();
      return readNote("late.md");
    })();
    const call = await core.nextAfterSettle("read_note");
    call.resolve("done");
    await expect(action).resolves.toBe("done");
  });
});
