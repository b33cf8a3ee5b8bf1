import { afterEach, describe, expect, it, vi } from "vitest";
import { settle } from "../testkit";
import { CHECKPOINTS_NEED_SYNC, NO_NOTE_OPEN, NOT_SYNCED_YET } from "./panelsSlice";
import { storeTestSetup, vaultAt } from "./testStore";

const { setup } = storeTestSetup();
afterEach(() => {
  vi.restoreAllMocks();
});

function synced() {
  const s = setup();
  s.services.sync.registry.vaultId = "sv1";
  s.store.setState({ vault: vaultAt(2), syncEnabled: true });
  return s;
}

describe("locks", () => {
  it("splits the vault's records into locks and denies, and drops an answer for another vault", async () => {
    const s = synced();
    s.services.server.answer("listVaultLocks", () => [
      { id: "a", permission: "locked" },
      { id: "b", permission: "denied" },
      { id: "c", permission: "edit" },
    ]);
    await s.state().refreshLocks();
    expect(s.state().locks.map((l) => l.id)).toEqual(["a"]);
    expect(s.state().denies.map((l) => l.id)).toEqual(["b"]);

    const held = s.services.server.hold("listVaultLocks");
    const late = s.state().refreshLocks();
    await settle();
    s.store.setState({ vault: vaultAt(3) });
    held[0]!.resolve([]);
    await late;
    expect(s.state().locks.map((l) => l.id)).toEqual(["a"]);
  });

  it("locks for one member or for the whole organisation", async () => {
    const s = synced();
    s.services.server.answer("createShare", () => ({}));
    await s.state().createLock("file", "doc-1", "u2");
    await s.state().createLock("folder", "f-1");
    expect(s.services.server.callsOf("createShare")).toEqual([
      [{ resourceType: "file", resourceId: "doc-1", permission: "locked", principalType: "user", principalId: "u2" }],
      [{ resourceType: "folder", resourceId: "f-1", permission: "locked", principalType: "org" }],
    ]);
  });
});

describe("versions", () => {
  it("keeps a late version list out of a panel opened for another note", async () => {
    const s = synced();
    const held = s.services.server.hold("listNoteVersions");
    const first = s.state().openVersionPanel("d1");
    await settle();
    s.services.server.answer("listNoteVersions", () => [{ id: 7 }]);
    await s.state().openVersionPanel("d2");
    held[0]!.resolve([{ id: 1 }]);
    await first;
    expect(s.state()).toMatchObject({ versionPanelDocId: "d2", noteVersions: [{ id: 7 }] });
  });

  it("previews and reverts a version of the open panel", async () => {
    const s = synced();
    s.services.server.answer("listNoteVersions", () => []);
    s.services.server.answer("getNoteVersion", () => ({ content: "old text" }));
    s.services.server.answer("revertNoteToVersion", () => ({}));
    await expect(s.state().revertToVersion(3)).rejects.toThrow(NO_NOTE_OPEN);
    await s.state().openVersionPanel("d1");
    await s.state().previewVersion(3);
    expect(s.state().versionPreview).toEqual({ versionId: "3", content: "old text" });
    await s.state().revertToVersion(3);
    expect(s.state().versionPreview).toBeNull();
    expect(s.services.server.callsOf("revertNoteToVersion")).toEqual([["d1", 3]]);
  });
});

describe("checkpoints and the frozen root", () => {
  it("need a synced vault", async () => {
    const s = setup();
    await expect(s.state().createCheckpoint("x")).rejects.toThrow(CHECKPOINTS_NEED_SYNC);
    await expect(s.state().setRootFrozen(true)).rejects.toThrow(NOT_SYNCED_YET);
    await s.state().refreshCheckpoints();
    expect(s.state().checkpoints).toBeNull();
  });

  it("create with a trimmed label, and a revert asks the registry to be pulled again", async () => {
    const s = synced();
    s.services.server.answer("listCheckpoints", () => [{ id: "c1" }]);
    s.services.server.answer("createCheckpoint", () => ({}));
    s.services.server.answer("revertToCheckpoint", () => ({ docsChanged: 2 }));
    await s.state().createCheckpoint("  Before the move ");
    await s.state().createCheckpoint("   ");
    expect(s.services.server.callsOf("createCheckpoint")).toEqual([["sv1", "Before the move"], ["sv1", undefined]]);
    await expect(s.state().revertVaultToCheckpoint("c1")).resolves.toEqual({ docsChanged: 2 });
    expect(s.services.sync.registryChanged).toBe(1);
    expect(s.state().checkpoints).toEqual([{ id: "c1" }]);
  });

  it("reads the frozen root of the synced vault", async () => {
    const s = synced();
    s.services.server.answer("listVaults", () => [{ id: "sv0", rootFrozen: true }, { id: "sv1", root_frozen: true }]);
    await s.state().refreshVaultSettings();
    expect(s.state().rootFrozen).toBe(true);
    s.services.server.answer("listVaults", () => {
      throw new Error("offline");
    });
    await s.state().refreshVaultSettings();
    expect(s.state().rootFrozen).toBe(false);
  });
});
