import { describe, expect, it } from "vitest";
import { NoteBridgeManager } from "./NoteBridgeManager";
import { memoryIo, settle } from "./memoryIo";

describe("NoteBridgeManager", () => {
  it("open A then B at once: only B is current, A is flushed and destroyed", async () => {
    const io = memoryIo({ "a.md": "A", "b.md": "B" });
    const m = new NoteBridgeManager({ io });
    const first = m.openNote("a.md", "a", { seedFromFile: true });
    const second = m.openNote("b.md", "b", { seedFromFile: true });
    const [a, b] = await Promise.all([first, second]);
    expect(a.isDestroyed).toBe(true);
    expect(m.currentBridge()).toBe(b);
    expect(m.currentPath()).toBe("b.md");
  });

  it("switching notes writes the old note's pending text first", async () => {
    const io = memoryIo({ "a.md": "A", "b.md": "B" });
    const m = new NoteBridgeManager({ io });
    const a = await m.openNote("a.md", "a");
    a.edit((t) => t.insert(1, "!"));
    await m.openNote("b.md", "b");
    expect(io.files.get("a.md")).toBe("A!");
    expect(a.isDestroyed).toBe(true);
  });

  it("opening the current note again returns the same bridge without loading", async () => {
    const io = memoryIo({ "a.md": "A" });
    let loads = 0;
    const load = io.persistence.loadState;
    io.persistence.loadState = (id) => (loads++, load(id));
    const m = new NoteBridgeManager({ io });
    const a = await m.openNote("a.md", "a");
    expect(await m.openNote("a.md", "a")).toBe(a);
    expect(loads).toBe(1);
  });

  it("a close while the open is loading leaves no current note and retires the loaded bridge", async () => {
    const io = memoryIo({ "a.md": "A" });
    const m = new NoteBridgeManager({ io });
    const release = io.holdNextLoad();
    const opening = m.openNote("a.md", "a");
    const closing = m.closeCurrent();
    release();
    const bridge = await opening;
    await closing;
    expect(bridge.isDestroyed).toBe(true);
    expect(m.currentBridge()).toBeNull();
  });

  it("a failed open rejects and leaves no current note; the next open works", async () => {
    const io = memoryIo({ "a.md": "A", "b.md": "B" });
    io.stored.set("a", { snapshot: new Uint8Array([1, 2, 3]), updates: [] });
    const m = new NoteBridgeManager({ io });
    await expect(m.openNote("a.md", "a")).rejects.toBeTruthy();
    expect(m.currentBridge()).toBeNull();
    expect((await m.openNote("b.md", "b")).serialize()).toBe("B");
  });

  it("hands file changes of the open note to its bridge only", async () => {
    const io = memoryIo({ "a.md": "A" });
    const m = new NoteBridgeManager({ io });
    const a = await m.openNote("a.md", "a");
    io.files.set("a.md", "A changed");
    m.handleFileChanged("other.md");
    await io.advance(1000);
    expect(a.serialize()).toBe("A");
    m.handleFileChanged("a.md");
    await io.advance(150);
    await settle();
    expect(a.serialize()).toBe("A changed");
  });

  it("ignores a change of the same path once another vault is open", async () => {
    const io = memoryIo({ "Welcome.md": "old vault" });
    let epoch = 1;
    const m = new NoteBridgeManager({ io, currentVaultEpoch: () => epoch });
    const a = await m.openNote("Welcome.md", "w");
    epoch = 2;
    io.files.set("Welcome.md", "new vault");
    m.handleFileChanged("Welcome.md");
    await io.advance(1000);
    await settle();
    expect(a.serialize()).toBe("old vault");
  });
});
