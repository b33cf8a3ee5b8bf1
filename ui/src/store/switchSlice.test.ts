// @vitest-environment happy-dom
import { afterEach, describe, expect, it, vi } from "vitest";
import { deferred, settle } from "../testkit";
import { bindFolders, boundFolders, signedIn, vaultCommands } from "./accountTestKit";
import { BLOCKED_FOREIGN_TEXT, FOLDER_FAILED_TEXT, FOLDER_GONE_TEXT, FOREIGN_SERVER_TEXT } from "./switchSlice";
import { storeTestSetup, vaultAt } from "./testStore";
import { SYNC_DISCONNECTED, disconnectedSync } from "./services";

const { setup, flushForTest } = storeTestSetup();
afterEach(() => {
  localStorage.clear();
  vi.restoreAllMocks();
});

const TEAM = { id: "o1", name: "Team Notes" };
const OTHER = { id: "o2", name: "Other" };
const stampText = (organizationId: string, server = "https://team.example") => JSON.stringify({ organizationId, server });

describe("setActiveOrganization", () => {
  it("opens the bound folder when it is still there and turns sync on for it", async () => {
    const s = setup(vaultCommands({ folder_exists: ({ path }) => path === "/vaults/team" }));
    signedIn(s, [TEAM]);
    bindFolders({ o1: "/vaults/team" });
    await s.state().setActiveOrganization("o1");

    expect(s.core.callsOf("open_vault_in_root").map((c) => c.args)).toEqual([{ path: "/vaults/team", create: false }]);
    expect(s.services.sync.enabled.map((e) => e.vault)).toEqual([
      { orgId: "o1", name: "team", path: "/vaults/team", epoch: 10, seedIfEmpty: false },
    ]);
    expect(s.state()).toMatchObject({ vault: { path: "/vaults/team" }, syncEnabled: true, switchingVault: null, pendingVaultFolder: null });
    expect(s.state().session?.activeOrganizationId).toBe("o1");
    expect(localStorage.getItem("context.lastVault")).toBe("o1");
  });

  it("asks for a folder with the old path when the bound folder is gone and none carries the stamp", async () => {
    const s = setup(vaultCommands({ get_recent_vaults: [{ path: "/else/notes", name: "notes", openedAt: 1 }], peek_vault_config: stampText("o9") }));
    signedIn(s, [TEAM]);
    bindFolders({ o1: "/vaults/team" });
    await s.state().setActiveOrganization("o1");

    expect(s.core.callsOf("open_vault_in_root")).toEqual([]);
    expect(s.state().pendingVaultFolder).toEqual({
      orgId: "o1",
      orgName: "Team Notes",
      previousOrgId: null,
      reason: { text: FOLDER_GONE_TEXT, path: "/vaults/team" },
      seedIfEmpty: false,
    });
    expect(s.state()).toMatchObject({ syncEnabled: false, switchingVault: null });
  });

  it("opens a folder found again by its stamp when the bound one is gone", async () => {
    const s = setup(
      vaultCommands({
        list_vaults_root_dirs: ["/vaults/unrelated", "/vaults/moved"],
        peek_vault_config: ({ path }) => (path === "/vaults/moved" ? stampText("o1") : null),
      }),
    );
    signedIn(s, [TEAM]);
    bindFolders({ o1: "/vaults/team" });
    await s.state().setActiveOrganization("o1");
    expect(s.core.callsOf("open_vault_in_root").map((c) => c.args)).toEqual([{ path: "/vaults/moved", create: false }]);
    expect(boundFolders()).toEqual({ o1: "/vaults/moved" });
  });

  it("turns a failed opening of the bound folder into the prompt with the reason", async () => {
    const s = setup(
      vaultCommands({
        folder_exists: true,
        open_vault_in_root: () => {
          throw "permission denied";
        },
      }),
    );
    vi.spyOn(console, "error").mockImplementation(() => {});
    signedIn(s, [TEAM]);
    bindFolders({ o1: "/vaults/team" });
    await s.state().setActiveOrganization("o1");
    expect(s.state().pendingVaultFolder?.reason).toEqual({ text: FOLDER_FAILED_TEXT + "permission denied", path: "/vaults/team" });
  });

  // The folder of a new vault is never one that exists: an unrelated local
  // vault there would have its private notes uploaded to the team.
  it.each([
    { case: "nothing bound, nothing on disk", bound: {}, onDisk: [], made: "/vaults/team-notes" },
    { case: "a bound folder has the name", bound: { o2: "/elsewhere/Team-Notes" }, onDisk: [], made: "/vaults/team-notes-2" },
    { case: "an unbound folder on disk has the name", bound: {}, onDisk: ["/vaults/team-notes"], made: "/vaults/team-notes-2" },
    {
      case: "both, and the next one on disk too",
      bound: { o2: "/elsewhere/team-notes" },
      onDisk: ["/vaults/team-notes-2", "/vaults/team-notes-3"],
      made: "/vaults/team-notes-4",
    },
  ])("creates the folder of a vault without one in the vaults root: $case", async ({ bound, onDisk, made }) => {
    const s = setup(vaultCommands({ folder_exists: ({ path }) => onDisk.includes(path as string) }));
    signedIn(s, [TEAM, OTHER]);
    bindFolders(bound as Record<string, string>);
    await s.state().setActiveOrganization("o1", { seedIfEmpty: true });
    expect(s.core.callsOf("open_vault_in_root").map((c) => c.args)).toEqual([{ path: made, create: true }]);
    expect(s.services.sync.enabled[0]?.vault).toMatchObject({ path: made, seedIfEmpty: true });
    expect(boundFolders().o1).toBe(made);
  });

  it("asks instead when the folder check fails, rather than guessing the folder is free", async () => {
    const s = setup(
      vaultCommands({
        folder_exists: () => {
          throw "io error";
        },
      }),
    );
    vi.spyOn(console, "warn").mockImplementation(() => {});
    signedIn(s, [TEAM]);
    await s.state().setActiveOrganization("o1");
    expect(s.core.callsOf("open_vault_in_root")).toEqual([]);
    expect(s.state().pendingVaultFolder).toMatchObject({ orgId: "o1", reason: null });
  });

  it("lets only the later of two quick switches open a folder", async () => {
    const s = setup(vaultCommands({ folder_exists: true }));
    signedIn(s, [TEAM, OTHER]);
    bindFolders({ o1: "/vaults/team", o2: "/vaults/other" });
    const serverSwitches = s.services.server.hold("setActiveOrganization");

    const first = s.state().setActiveOrganization("o1");
    await settle();
    const second = s.state().setActiveOrganization("o2");
    await settle();
    expect(s.state().switchingVault).toEqual({ orgId: "o2", name: "Other" });
    serverSwitches[0]!.resolve(undefined);
    await first;
    expect(s.state().switchingVault).toEqual({ orgId: "o2", name: "Other" });
    s.services.server.activeOrganizationId = "o2";
    serverSwitches[1]!.resolve(undefined);
    await second;

    expect(s.core.callsOf("open_vault_in_root").map((c) => c.args.path)).toEqual(["/vaults/other"]);
    expect(s.state()).toMatchObject({ vault: { path: "/vaults/other" }, switchingVault: null });
  });

  it("confirms the folder of the organisation it leaves and resets the sync fields", async () => {
    const s = setup(vaultCommands());
    signedIn(s, [TEAM, OTHER], "o2");
    // a second organisation left on the same folder by an older version
    bindFolders({ o3: "/vaults/other", o2: "/vaults/other" });
    s.store.setState({ vault: vaultAt(3, "/vaults/other"), syncEnabled: true, openTabs: ["a.md"], locks: [{ id: "l" }] });
    const held = s.services.server.hold("setActiveOrganization");
    const switching = s.state().setActiveOrganization("o1");
    await settle();
    expect(s.state()).toMatchObject({ syncEnabled: false, openTabs: [], locks: [] });
    expect(s.services.sync.disabled).toBe(1);
    held[0]!.resolve(undefined);
    s.services.server.activeOrganizationId = "o1";
    await switching;
    expect(boundFolders()).toEqual({ o2: "/vaults/other", o1: "/vaults/team-notes" });
  });
});

describe("leaving a vault waits for the open note's pending edits", () => {
  it.each([
    { action: "setActiveOrganization", run: (s: ReturnType<typeof setup>) => s.state().setActiveOrganization("o1") },
    { action: "applyVaultFolder", run: (s: ReturnType<typeof setup>) => s.state().applyVaultFolder("o1", "/vaults/team") },
    { action: "removeVaultLocally", run: (s: ReturnType<typeof setup>) => s.state().removeVaultLocally("o1") },
    { action: "signOut", run: (s: ReturnType<typeof setup>) => s.state().signOut() },
    { action: "turnOnSyncForCurrentVault", run: (s: ReturnType<typeof setup>) => s.state().turnOnSyncForCurrentVault("New") },
  ])("$action", async ({ action, run }) => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
    const s = setup(vaultCommands({ folder_exists: true }));
    signedIn(s, [TEAM], "o1");
    s.store.setState({ vault: vaultAt(3, "/vaults/team") });
    const flush = deferred<void>();
    flushForTest(() => flush.promise);

    const running = run(s);
    await settle();
    expect(s.services.sync.disabled).toBe(0);
    expect(s.core.callsOf("open_vault_in_root")).toEqual([]);
    expect(s.services.server.calls.filter((c) => c.method !== "getServerUrl")).toEqual([]);
    expect(s.state().vault?.epoch).toBe(3);

    flush.resolve();
    await running;
    if (action === "turnOnSyncForCurrentVault") expect(s.services.sync.enabled).toHaveLength(1);
    else expect(s.services.sync.disabled).toBeGreaterThan(0);
  });
});

describe("applyVaultFolder", () => {
  it("refuses to create a vault in a folder that already exists", async () => {
    const s = setup(vaultCommands({ folder_exists: true }));
    signedIn(s, [TEAM], "o1");
    await expect(s.state().applyVaultFolder("o1", "/vaults/private", { create: true })).rejects.toThrow(/already exists/);
    expect(s.core.callsOf("open_vault_in_root")).toEqual([]);
    expect(boundFolders()).toEqual({});
  });

  it("opens a shared-note link that waits for this organisation", async () => {
    const { setPendingNoteLink, peekPendingNoteLink } = await import("./linkMemory");
    const s = setup(vaultCommands({ get_note_meta: { id: "n", path: "a.md", title: "A" }, get_backlinks: [] }));
    signedIn(s, [TEAM], "o1");
    s.services.sync.docPaths.set("doc-1", "a.md");
    setPendingNoteLink("velkor://note/o1/doc-1");
    await s.state().applyVaultFolder("o1", "/vaults/team");
    expect(peekPendingNoteLink()).toBeNull();
    expect(s.state().openNote?.path).toBe("a.md");
  });
});

describe("the vault-folder prompt", () => {
  const pending = { orgId: "o1", orgName: "Team Notes", previousOrgId: "o2", reason: null, seedIfEmpty: true };

  it("starts with an empty folder that exists neither on disk nor in the map", async () => {
    const s = setup(vaultCommands({ folder_exists: ({ path }) => path === "/vaults/team-notes" }));
    signedIn(s, [TEAM, OTHER], "o1");
    s.store.setState({ pendingVaultFolder: pending });
    await s.state().startEmptyVault();
    expect(s.core.callsOf("open_vault_in_root").map((c) => c.args)).toEqual([{ path: "/vaults/team-notes-2", create: true }]);
    expect(s.services.sync.enabled[0]?.vault.seedIfEmpty).toBe(true);
    expect(s.state().pendingVaultFolder).toBeNull();
  });

  it("goes back to the previous organisation when cancelled", async () => {
    const s = setup(vaultCommands({ folder_exists: true }));
    signedIn(s, [TEAM, OTHER], "o1");
    bindFolders({ o2: "/vaults/other" });
    s.store.setState({ pendingVaultFolder: pending });
    await s.state().cancelVaultFolder();
    expect(s.services.server.callsOf("setActiveOrganization")).toEqual([["o2"]]);
    expect(s.state().vault?.path).toBe("/vaults/other");
  });

  it("opens a picked folder only while the same organisation still asks", async () => {
    const s = setup(vaultCommands());
    signedIn(s, [TEAM], "o1");
    s.store.setState({ pendingVaultFolder: pending });
    const picking = s.state().chooseVaultFolder();
    const pick = await s.core.nextAfterSettle("pick_folder");
    s.store.setState({ pendingVaultFolder: { ...pending, orgId: "o2" } });
    pick.resolve("/home/me/picked");
    await picking;
    expect(s.core.callsOf("open_vault_in_root")).toEqual([]);
  });
});

describe("enableSyncForVault", () => {
  it.each([
    { case: "another organisation on this server", stamp: stampText("o2"), enabled: false },
    { case: "another organisation, no server named", stamp: JSON.stringify({ organizationId: "o2" }), enabled: false },
    { case: "another organisation on another server", stamp: stampText("o2", "https://old.example"), enabled: true },
    { case: "this organisation", stamp: stampText("o1"), enabled: true },
    { case: "no stamp", stamp: null, enabled: true },
  ])("a folder stamped for $case", async ({ stamp, enabled }) => {
    const s = setup(vaultCommands({ peek_vault_config: stamp }));
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    signedIn(s, [TEAM], "o1");
    s.store.setState({ vault: vaultAt(4, "/vaults/team") });
    await s.state().enableSyncForVault();
    expect(s.state().syncEnabled).toBe(enabled);
    expect(s.services.sync.enabled).toHaveLength(enabled ? 1 : 0);
    if (!enabled) expect(warn).toHaveBeenCalledWith("[sync] not enabled: folder is stamped for vault o2, not active vault o1");
  });

  it("drops the outcome when the vault changed meanwhile", async () => {
    const s = setup(vaultCommands());
    signedIn(s, [TEAM], "o1");
    s.store.setState({ vault: vaultAt(4, "/vaults/team") });
    s.services.sync.enableWith = null;
    const enabling = s.state().enableSyncForVault();
    await settle();
    s.store.setState({ vault: vaultAt(5, "/vaults/else") });
    s.services.sync.pendingEnables[0]!.resolve({ ok: true, seeded: false });
    await enabling;
    expect(s.state().syncEnabled).toBe(false);
    expect(boundFolders()).toEqual({});
  });

  it("opens the welcome note of a vault it just seeded", async () => {
    const s = setup(vaultCommands({ get_note_meta: { id: "w", path: "Welcome.md", title: "Welcome" }, get_backlinks: [] }));
    signedIn(s, [TEAM], "o1");
    s.store.setState({ vault: vaultAt(4, "/vaults/team") });
    s.services.sync.enableWith = { ok: true, seeded: true };
    await s.state().enableSyncForVault({ seedIfEmpty: true });
    expect(s.state().openNote?.path).toBe("Welcome.md");
    expect(s.services.sync.presence).toEqual(["online"]);
    expect(boundFolders()).toEqual({ o1: "/vaults/team" });
  });
});

describe("while sync is not connected", () => {
  it("a switch still opens the organisation's folder, locally, and the console says why sync stayed off", async () => {
    const s = setup(vaultCommands({ folder_exists: true }));
    s.services.sync = Object.assign(disconnectedSync(), { disabled: 0 }) as never;
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    signedIn(s, [TEAM]);
    bindFolders({ o1: "/vaults/team" });
    await s.state().setActiveOrganization("o1");
    expect(s.state()).toMatchObject({ vault: { path: "/vaults/team" }, syncEnabled: false, pendingVaultFolder: null });
    expect(warn).toHaveBeenCalledWith("[sync] not enabled:", SYNC_DISCONNECTED);
    await expect(s.state().createCheckpoint()).rejects.toThrow("Turn on sync for this vault to use checkpoints.");
  });
});

describe("turnOnSyncForCurrentVault", () => {
  it("refuses while sync is not connected, before anything reaches the server", async () => {
    const s = setup(vaultCommands());
    s.services.sync = Object.assign(disconnectedSync(), { disabled: 0 }) as never;
    signedIn(s, [], null);
    s.store.setState({ vault: vaultAt(4, "/home/me/notes") });
    await expect(s.state().turnOnSyncForCurrentVault("Notes")).rejects.toThrow(SYNC_DISCONNECTED);
    expect(s.services.server.callsOf("createOrganization")).toEqual([]);
  });

  it("refuses a folder stamped for an organisation this account can't see", async () => {
    const s = setup(vaultCommands({ peek_vault_config: stampText("o9") }));
    signedIn(s, [TEAM], "o1");
    s.store.setState({ vault: vaultAt(4, "/home/me/notes") });
    await expect(s.state().turnOnSyncForCurrentVault()).rejects.toThrow(BLOCKED_FOREIGN_TEXT);
  });

  it("makes a new remote vault of a folder synced with another server, and says so", async () => {
    const s = setup(vaultCommands({ peek_vault_config: stampText("o9", "https://old.example") }));
    signedIn(s, [TEAM], "o1");
    s.store.setState({ vault: { path: "/home/me/notes", name: "notes", epoch: 4 } });
    await s.state().turnOnSyncForCurrentVault("  ");
    expect(s.services.toasts).toEqual([{ id: 1, text: FOREIGN_SERVER_TEXT, tone: "neutral" }]);
    expect(s.services.server.callsOf("createOrganization")).toEqual([[{ name: "notes", slug: "notes" }]]);
    expect(s.state().session?.activeOrganizationId).toBe("org-notes");
    expect(boundFolders()).toEqual({ "org-notes": "/home/me/notes" });
    expect(localStorage.getItem("context.lastVault")).toBe("org-notes");
    // the fake manager ignores stamps; the real one rewrites it on enabling
    expect(s.services.sync.enabled.map((e) => e.vault.orgId)).toEqual(["org-notes"]);
  });

  it("fails when retrying the active vault leaves sync off", async () => {
    const s = setup(vaultCommands());
    vi.spyOn(console, "warn").mockImplementation(() => {});
    signedIn(s, [TEAM], "o1");
    bindFolders({ o1: "/vaults/team" });
    s.store.setState({ vault: vaultAt(4, "/vaults/team") });
    s.services.sync.enableWith = { ok: false, reason: "offline" };
    await expect(s.state().turnOnSyncForCurrentVault()).rejects.toThrow(
      "Couldn't connect to this vault. Check your connection and try again.",
    );
  });
});
