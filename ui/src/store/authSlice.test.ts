// @vitest-environment happy-dom
import { afterEach, describe, expect, it, vi } from "vitest";
import { ApiError } from "../server";
import { settle } from "../testkit";
import { signedIn, USER, vaultCommands } from "./accountTestKit";
import { clearPendingNoteLink, peekPendingNoteLink, setPendingNoteLink, setRequestedOrgId } from "./linkMemory";
import { SIGN_IN_FOR_LINK_TEXT } from "./noteLinkSlice";
import { removedText } from "./removedNotice";
import { storeTestSetup, vaultAt } from "./testStore";

const { setup, flushForTest } = storeTestSetup();
afterEach(() => {
  clearPendingNoteLink();
  setRequestedOrgId(null);
  localStorage.clear();
  vi.restoreAllMocks();
  vi.useRealTimers();
});

const TEAM = { id: "o1", name: "Team" };

describe("initAuth", () => {
  it("restores a saved sign-in, lists the organisations and lands in the only one", async () => {
    const s = setup(vaultCommands({ folder_exists: true }));
    s.services.server.user = { ...USER };
    s.services.server.organizations = [TEAM];
    localStorage.setItem("context.orgVaults", JSON.stringify({ o1: "/vaults/team" }));
    await s.state().initAuth();

    expect(s.state()).toMatchObject({ authStatus: "signed-in", authError: null, organizations: [TEAM], landingVault: false });
    // with no active organisation and exactly one listed, it becomes the active one
    expect(s.services.server.callsOf("setActiveOrganization")[0]).toEqual(["o1"]);
    expect(s.state().session?.activeOrganizationId).toBe("o1");
    expect(s.state().vault?.path).toBe("/vaults/team");
    expect(JSON.parse(localStorage.getItem("context.knownVaults:https://team.example")!)).toEqual([TEAM]);
  });

  it("without a saved sign-in asks for one when a shared-note link waits", async () => {
    const s = setup();
    setPendingNoteLink("velkor://note/o1/d1");
    await s.state().initAuth();
    expect(s.state()).toMatchObject({ authStatus: "signed-out", session: null, authPrompt: "note-link" });
    expect(s.services.toasts.map((t) => [t.text, t.tone])).toEqual([[SIGN_IN_FOR_LINK_TEXT, "neutral"]]);
  });

  it("a restore that throws leaves the user signed out with its message", async () => {
    const s = setup();
    s.services.server.answer("init", () => {
      throw "keychain locked";
    });
    await s.state().initAuth();
    expect(s.state()).toMatchObject({ authStatus: "signed-out", authError: "keychain locked" });
  });

  it("wires the sync manager's reports into the store", async () => {
    const s = setup(vaultCommands());
    await s.state().initAuth();
    const { listeners } = s.services.sync;
    s.store.setState({
      vault: vaultAt(2),
      openNote: { path: "team/a.md", id: "a", title: "a" },
      openTabs: ["team/a.md", "b.md"],
      syncPending: true,
      docSyncState: { d1: "syncing", d2: "queued" },
    });

    listeners.status!("connecting");
    expect(s.state()).toMatchObject({ syncStatus: "connecting", syncPending: false, lastSyncedAt: null });
    listeners.status!("synced");
    expect(s.state().lastSyncedAt).not.toBeNull();
    listeners.docState!({ d1: "synced", d2: null });
    expect(s.state().docSyncState).toEqual({ d1: "synced" });
    (listeners.inbound as unknown as { onNoteRemoved(d: string, p: string, m: string, w: string): void }).onNoteRemoved(
      "d",
      "team",
      ".context/trash/1/team",
      "revoked",
    );
    expect(s.state()).toMatchObject({
      openNote: null,
      openTabs: ["b.md"],
      noteRemovedByTeammate: ".context/trash/1/team",
      noteRemovedFor: { docId: "d", path: "team", why: "revoked" },
    });
    listeners.memberJoined!("Bo");
    expect(s.state().memberJoined?.name).toBe("Bo");
    expect(s.services.sync.announced).toBe(1);
  });
});

describe("a member removed from the team", () => {
  it("is told once, when the vault refuses him and his list no longer has the team, and not when only a note refuses him", async () => {
    const s = setup(vaultCommands());
    signedIn(s, [{ id: "o1", name: "Team" }], "o1");
    await s.state().initAuth();
    const { listeners } = s.services.sync;
    const told = () => s.services.toasts.filter((t) => t.tone === "error").map((t) => t.text);
    // still a member: a note of his was hidden from him
    listeners.status!("no-access");
    await settle();
    expect(told()).toEqual([]);
    listeners.status!("synced");
    s.services.server.organizations = [];
    listeners.status!("no-access");
    await settle();
    listeners.status!("connecting");
    listeners.status!("no-access");
    await settle();
    expect(told()).toEqual([removedText("Team")]);
    expect(s.state().syncStatus).toBe("no-access");
  });
});

describe("signing in", () => {
  it("signs in, lists, lands in the requested organisation and opens its welcome note", async () => {
    const s = setup(vaultCommands({ folder_exists: true, get_note_meta: { id: "w", path: "Welcome.md", title: "W" }, get_backlinks: [] }));
    s.core.handle("list_note_titles", [{ id: "w", path: "Welcome.md", title: "W" }]);
    s.services.server.organizations = [TEAM, { id: "o2", name: "Two" }];
    localStorage.setItem("context.orgVaults", JSON.stringify({ o2: "/vaults/two" }));
    setRequestedOrgId("o2");
    await s.state().signIn("ana@example.com", "pw");
    expect(s.services.server.callsOf("signIn")).toEqual([[{ email: "ana@example.com", password: "pw" }]]);
    expect(s.state()).toMatchObject({ authStatus: "signed-in", vault: { path: "/vaults/two" }, openNote: { path: "Welcome.md" } });
  });

  it.each([
    { how: "signIn", run: (s: ReturnType<typeof setup>) => s.state().signIn("a@b.c", "bad"), shown: "Invalid password" },
    { how: "signUp", run: (s: ReturnType<typeof setup>) => s.state().signUp("A", "a@b.c", "bad"), shown: "Invalid password" },
    { how: "signInWithGoogle", run: (s: ReturnType<typeof setup>) => s.state().signInWithGoogle(), shown: null },
  ])("a failed $how is passed on, with the dialog's error line set for e-mail only", async ({ how, run, shown }) => {
    const s = setup();
    s.store.setState({ authError: "old" });
    s.services.server.answer(how as "signIn", () => {
      throw new ApiError(401, "Invalid password");
    });
    await expect(run(s)).rejects.toThrow("Invalid password");
    expect(s.state()).toMatchObject({ authError: shown, authStatus: "unknown" });
  });
});

describe("a shared-note link that waited for the sign-in", () => {
  it("opens its note once the sign-in has landed in its organisation", async () => {
    const s = setup(vaultCommands({ folder_exists: true, get_note_meta: { id: "n", path: "plans/q3.md", title: "Q3" }, get_backlinks: [] }));
    s.services.server.organizations = [TEAM];
    localStorage.setItem("context.orgVaults", JSON.stringify({ o1: "/vaults/team" }));
    s.services.sync.docPaths.set("doc-7", "plans/q3.md");
    s.store.setState({ authStatus: "signed-out" });
    await s.state().openNoteLink("velkor://note/o1/doc-7");
    expect(s.state().authPrompt).toBe("note-link");

    await s.state().signIn("ana@example.com", "pw");
    expect(s.state()).toMatchObject({ vault: { path: "/vaults/team" }, openNote: { path: "plans/q3.md" } });
    expect(peekPendingNoteLink()).toBeNull();
  });
});

describe("updateProfile", () => {
  it("sends the name and picture and reads the session again", async () => {
    const s = setup();
    signedIn(s);
    s.services.server.answer("updateUser", (fields: { name: string; image: string | null }) => {
      s.services.server.user = { ...s.services.server.user!, name: fields.name, image: fields.image };
    });
    await s.state().updateProfile({ name: "Ana B", image: null });
    expect(s.services.server.callsOf("updateUser")).toEqual([[{ name: "Ana B", image: null }]]);
    expect(s.state().session?.user.name).toBe("Ana B");
  });
});

describe("signOut", () => {
  it("writes pending edits, stops sync, tells the server, then clears everything and the last vault", async () => {
    const s = setup();
    const order: string[] = [];
    flushForTest(async () => void order.push("flush"));
    s.services.sync.disable = () => void order.push("sync off");
    s.services.server.answer("signOut", () => {
      order.push("server");
      throw new Error("server unreachable");
    });
    s.core.handle("clear_last_vault", () => void order.push("clear last vault"));
    vi.spyOn(console, "warn").mockImplementation(() => {});
    signedIn(s, [TEAM], "o1");
    s.store.setState({
      vault: vaultAt(3),
      openNote: { path: "a.md", id: "a", title: "a" },
      openTabs: ["a.md"],
      syncEnabled: true,
      members: [{ userId: "u", role: "owner", user: { name: "n", email: "e" } }],
      itemColors: { "a.md": "red" },
      pendingVaultFolder: { orgId: "o1", orgName: "Team", previousOrgId: null, reason: null, seedIfEmpty: false },
    });
    setPendingNoteLink("velkor://note/o1/d");

    await s.state().signOut();
    expect(order).toEqual(["flush", "sync off", "server", "clear last vault"]);
    expect(s.state()).toMatchObject({
      session: null,
      authStatus: "signed-out",
      vault: null,
      tree: null,
      openNote: null,
      openTabs: [],
      syncEnabled: false,
      organizations: [],
      members: [],
      itemColors: {},
      pendingVaultFolder: null,
    });
    expect(peekPendingNoteLink()).toBeNull();
  });

  it("does not let a vault listing that was under way refill the organisations", async () => {
    const s = setup(vaultCommands());
    signedIn(s, [TEAM], "o1");
    const listing = s.services.server.hold("listOrganizations");
    const refreshing = s.state().refreshVault();
    await settle();
    await s.state().signOut();
    listing[0]!.resolve([TEAM]);
    await refreshing;
    expect(s.state().organizations).toEqual([]);
  });
});

describe("setServerUrl", () => {
  it("without a session on the new server turns sync off", async () => {
    const s = setup();
    signedIn(s, [TEAM], "o1");
    s.store.setState({ syncEnabled: true });
    await s.state().setServerUrl("https://other.example");
    expect(s.state()).toMatchObject({ serverUrl: "https://other.example", session: null, authStatus: "signed-out", syncEnabled: false });
    expect(s.services.sync.disabled).toBe(1);
  });

  it("passes a refused address on", async () => {
    const s = setup();
    s.services.server.answer("setServerUrl", () => {
      throw new Error("bad address");
    });
    await expect(s.state().setServerUrl("ftp://x")).rejects.toThrow("bad address");
  });
});

describe("refreshVault", () => {
  it("softens failed member and invitation lists and keeps only pending invitations", async () => {
    const s = setup();
    signedIn(s, [TEAM], "o1");
    s.services.server.answer("listMembers", () => {
      throw new ApiError(500, "boom");
    });
    s.services.server.answer("listInvitations", () => [
      { id: "i1", status: "pending" },
      { id: "i2", status: "accepted" },
    ]);
    await s.state().refreshVault();
    expect(s.state()).toMatchObject({ members: [], pendingInvitations: [{ id: "i1", status: "pending" }], authError: null });
  });

  it("keeps the lists and shows the message when the organisations cannot be listed", async () => {
    const s = setup();
    signedIn(s, [TEAM], "o1");
    s.services.server.answer("listOrganizations", () => {
      throw new ApiError(503, "Server unavailable");
    });
    await s.state().refreshVault();
    expect(s.state()).toMatchObject({ organizations: [TEAM], authError: "Server unavailable" });
  });
});

describe("presence preferences", () => {
  it("stores the status and the chime choice and hands the status to the sync manager", () => {
    const s = setup();
    s.state().setActivityStatus("busy");
    s.state().setMentionSound(false);
    expect(localStorage.getItem("context.activityStatus")).toBe("busy");
    expect(localStorage.getItem("context.mentionSound")).toBe("off");
    expect(s.services.sync.presence).toEqual(["busy"]);
    expect(s.state()).toMatchObject({ activityStatus: "busy", mentionSound: false });
  });
});
