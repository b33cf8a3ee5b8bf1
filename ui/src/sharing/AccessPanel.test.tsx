import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { connectStoreServices, useApp } from "../store";
import type { TreeNode } from "../store/types";
import { deferred, fakeStoreServices, settle, type FakeStoreServices } from "../testkit";
import { AccessPanel } from "./AccessPanel";

// A small team vault the fake server answers for: Docs/ (f-docs) holding
// Plan.md (d-plan) and Inner/ (f-inner) with Deep.md (d-deep); Notes.md (d-notes).
type Rec = Record<string, unknown>;
let services: FakeStoreServices;
let shares: Rec[];
let nextId: number;
let resolved: Rec[];

const ME = { id: "me", name: "Mia", email: "mia@x", image: null };
const TREE = {
  folders: [
    { id: "f-docs", path: "Docs" },
    { id: "f-inner", path: "Docs/Inner" },
  ],
  notes: [
    { id: "d-plan", relPath: "Docs/Plan.md" },
    { id: "d-deep", relPath: "Docs/Inner/Deep.md" },
    { id: "d-notes", relPath: "Notes.md" },
  ],
};
const MEMBERS = [
  { userId: "me", role: "owner", user: { name: "Mia", email: "mia@x" } },
  { userId: "ana", role: "member", user: { name: "Ana", email: "ana@x" } },
  { userId: "bo", role: "member", user: { name: "Bo", email: "bo@x" } },
  { userId: "cy", role: "member", user: { name: "Cy", email: "cy@x" } },
  { userId: "di", role: "member", user: { name: "Di", email: "di@x" } },
];

const addShare = (fields: Rec): Rec => {
  const record = { id: `s${nextId++}`, principalType: "user", principalId: "", ...fields };
  shares.push(record);
  return record;
};
const teamShare = (resourceType: string, resourceId: string, permission: string) =>
  addShare({ resourceType, resourceId, principalType: "org", permission });

beforeEach(() => {
  shares = [];
  nextId = 1;
  resolved = [
    { userId: "me", name: "Mia", email: "mia@x", role: "owner", permission: "edit", denied: false, capped: false },
    { userId: "ana", name: "Ana", email: "ana@x", role: "member", permission: "edit", denied: false, capped: false },
  ];
  services = fakeStoreServices();
  services.sync.registry.vaultId = "vault-1";
  const api = services.server;
  api.answer("listVaultShares", (orgId: string) => shares.filter((s) => s.resourceType === "vault" && s.resourceId === orgId));
  api.answer("listAccessTree", () => TREE);
  api.answer("listShares", (type: string, id: string) => shares.filter((s) => s.resourceType === type && s.resourceId === id));
  api.answer("resolveAccess", () => ({ members: resolved }));
  api.answer("createShare", (fields: Rec) => addShare({ ...fields, principalType: fields.principalType ?? "user" }));
  api.answer("revokeShare", (id: string) => void (shares = shares.filter((s) => s.id !== id)));
  api.answer("listVaultLocks", () => shares.filter((s) => s.permission === "locked" || s.permission === "denied"));
  connectStoreServices(services);
  useApp.setState({
    syncEnabled: true,
    session: { user: ME, activeOrganizationId: "org-1" },
    members: MEMBERS,
    tree: null,
    locks: [],
    denies: [],
  });
});

afterEach(() => {
  cleanup();
  useApp.setState({ syncEnabled: false, session: null, members: [], tree: null, locks: [], denies: [] });
});

// The store's locks as the server holds them now.
const syncLocks = () => act(() => useApp.getState().refreshLocks());

async function mount(canManage = true) {
  const view = render(<AccessPanel canManage={canManage} />);
  await act(() => settle());
  return view;
}
const row = (path: string) => document.querySelector<HTMLElement>(`.access-row[data-access-path="${path}"]`)!;
const shownPaths = () => [...document.querySelectorAll<HTMLElement>(".access-row")].map((r) => r.dataset.accessPath);
const badge = (path: string) => row(path).querySelector(".access-badge")!;
async function pick(path: string) {
  fireEvent.click(row(path));
  await act(() => settle());
}
const detail = () => document.querySelector<HTMLElement>(".access-detail")!;
const modeButton = (label: string) =>
  within(detail()).getAllByRole("button").find((b) => b.querySelector(".access-mode-label")?.textContent === label)!;
const activeMode = () => detail().querySelector(".access-mode.active .access-mode-label")?.textContent ?? null;
const defaultButton = (label: string) =>
  [...document.querySelectorAll<HTMLButtonElement>(".access-default .access-mode")].find((b) => b.textContent?.startsWith(label))!;

describe("the Access tab", () => {
  it("without sync shows only what it needs", async () => {
    useApp.setState({ syncEnabled: false });
    await mount();
    expect(document.querySelector(".access-panel")?.textContent).toBe(
      "Access needs sync — sign in and connect this folder to a vault first.",
    );
    expect(services.server.callsOf("listAccessTree")).toEqual([]);
  });

  it("rows: folders first and sorted, indented by depth, collapsed until expanded, badges by the vault default", async () => {
    teamShare("vault", "org-1", "view");
    await mount();
    expect(shownPaths()).toEqual(["Docs", "Notes.md"]);
    fireEvent.click(screen.getByRole("button", { name: "Expand Docs" }));
    expect(shownPaths()).toEqual(["Docs", "Docs/Inner", "Docs/Plan.md", "Notes.md"]);
    expect(row("Docs/Plan.md").style.paddingLeft).toBe("26px");
    expect(row("Docs").style.paddingLeft).toBe("10px");
    expect(row("Docs/Plan.md").querySelector(".access-name")?.textContent).toBe("Plan");
    expect([badge("Notes.md").className, badge("Notes.md").textContent]).toEqual(["access-badge open", "Read-only"]);
    fireEvent.click(screen.getByRole("button", { name: "Collapse Docs" }));
    expect(shownPaths()).toEqual(["Docs", "Notes.md"]);
    expect(defaultButton("Read-only").className).toContain("active");
  });

  it("a team lock caps a folder and everything in it, with at most three avatars; a deny makes it private", async () => {
    teamShare("folder", "f-docs", "locked");
    addShare({ resourceType: "file", resourceId: "d-notes", principalId: "ana", permission: "locked" });
    teamShare("folder", "f-inner", "denied");
    await syncLocks();
    await mount();
    fireEvent.click(screen.getByRole("button", { name: "Expand Docs" }));
    fireEvent.click(screen.getByRole("button", { name: "Expand Inner" }));
    expect([badge("Docs").className, badge("Docs").textContent]).toEqual(["access-badge ro", "Read-only"]);
    expect(row("Docs").querySelectorAll(".access-avatars .avatar").length).toBe(3);
    expect(badge("Docs/Plan.md").textContent).toBe("Read-only");
    expect([badge("Notes.md").className, badge("Notes.md").textContent]).toEqual(["access-badge ro", "Restricted"]);
    expect(row("Notes.md").querySelectorAll(".access-avatars .avatar").length).toBe(1);
    expect([badge("Docs/Inner/Deep.md").className, badge("Docs/Inner/Deep.md").textContent]).toEqual(["access-badge priv", "Private"]);
    expect(row("Docs/Inner").querySelector(".access-avatars")).toBeNull();
  });

  it("under a denied folder: the banner names it, its button opens it, and nothing can be changed", async () => {
    teamShare("vault", "org-1", "edit");
    teamShare("folder", "f-inner", "denied");
    await syncLocks();
    await mount();
    fireEvent.click(screen.getByRole("button", { name: "Expand Docs" }));
    fireEvent.click(screen.getByRole("button", { name: "Expand Inner" }));
    await pick("Docs/Inner/Deep.md");
    expect(detail().querySelector(".access-crumbs")?.textContent).toBe("Docs / Inner ›");
    expect(detail().querySelector(".access-banner")?.textContent).toBe(
      "Inner is private, so this note is too — the team can't reach it. Open Inner ›",
    );
    expect(activeMode()).toBe("Private");
    for (const label of ["Shared", "Read-only", "Private"]) expect(modeButton(label).hasAttribute("disabled")).toBe(true);
    fireEvent.click(screen.getByRole("button", { name: "Open Inner ›" }));
    await act(() => settle());
    expect(row("Docs/Inner").getAttribute("aria-selected")).toBe("true");
    expect(detail().querySelector(".access-note")?.textContent).toContain(
      "Nobody reaches this folder — the vault being Open doesn't override it. Not the team",
    );
    expect(modeButton("Shared").hasAttribute("disabled")).toBe(false);
  });

  it("setting read-only: an org view share under a private default, an org lock under a shared one; then all is read again", async () => {
    await mount();
    await pick("Notes.md");
    expect(activeMode()).toBe("Private");
    expect(detail().textContent).toContain("Private because this vault is Private by default.");
    fireEvent.click(modeButton("Read-only"));
    await act(() => settle(60));
    expect(services.server.callsOf("createShare")).toEqual([
      [{ resourceType: "file", resourceId: "d-notes", principalType: "org", principalId: undefined, permission: "view" }],
    ]);
    expect(activeMode()).toBe("Read-only");
    expect(detail().querySelector(".access-banner")?.textContent).toContain("Read-only caps everyone");

    fireEvent.click(defaultButton("Shared"));
    await act(() => settle(60));
    await pick("Docs");
    const before = services.server.callsOf("createShare").length;
    fireEvent.click(modeButton("Read-only"));
    await act(() => settle(60));
    expect(services.server.callsOf("createShare").slice(before)).toEqual([
      [{ resourceType: "folder", resourceId: "f-docs", permission: "locked", principalType: "org" }],
    ]);
    expect(badge("Docs").className).toBe("access-badge ro");
    expect(services.server.callsOf("listShares").filter(([, id]) => id === "f-docs").length).toBe(2);
  });

  it("while a change runs every control is disabled and says so", async () => {
    await mount();
    await pick("Docs");
    const held = services.server.hold("createShare");
    fireEvent.click(modeButton("Shared"));
    await act(() => settle());
    expect(detail().querySelector("h5")?.textContent).toBe("Access for this folder & everything inside Applying…");
    expect(modeButton("Private").hasAttribute("disabled")).toBe(true);
    expect(defaultButton("Shared").hasAttribute("disabled")).toBe(true);
    expect(screen.getByRole("button", { name: "Access for Ana" }).hasAttribute("disabled")).toBe(true);
    await act(async () => {
      held[0]!.resolve(addShare({ resourceType: "folder", resourceId: "f-docs", principalType: "org", permission: "edit" }));
      await settle(60);
    });
    expect(activeMode()).toBe("Shared");
    expect(modeButton("Private").hasAttribute("disabled")).toBe(false);
  });

  it("a late answer for an item left meanwhile is dropped", async () => {
    await mount();
    const held = services.server.hold("listShares");
    await pick("Docs");
    await pick("Notes.md");
    teamShare("file", "d-notes", "edit");
    await act(async () => {
      held[1]!.resolve(shares.filter((s) => s.resourceId === "d-notes"));
      await settle();
      held[0]!.resolve([{ id: "x", resourceType: "folder", resourceId: "f-docs", principalType: "org", permission: "denied" }]);
      await settle();
    });
    expect(detail().querySelector(".access-item-title")?.textContent).toBe("Notes");
    expect(activeMode()).toBe("Shared");
  });

  it("after a change fails the item, the locks and the tree are read again, and the deny the failed create left stays Private", async () => {
    teamShare("vault", "org-1", "edit");
    teamShare("folder", "f-docs", "denied");
    await syncLocks();
    await mount();
    await pick("Docs");
    expect(activeMode()).toBe("Private");
    expect(badge("Docs").textContent).toBe("Private");
    const listed = services.server.callsOf("listAccessTree").length;
    services.server.answer("createShare", () => {
      throw new Error("The server is busy");
    });
    fireEvent.click(modeButton("Shared"));
    await act(() => settle(60));
    expect(screen.getByRole("alert").textContent).toBe("The server is busy");
    // the new share is made before the deny goes, so the failed create left it
    expect(shares.some((s) => s.permission === "denied")).toBe(true);
    expect(activeMode()).toBe("Private");
    expect(badge("Docs").textContent).toBe("Private");
    expect(services.server.callsOf("listAccessTree").length).toBe(listed + 1);
  });

  it.each<[string, { tokens: unknown[]; tools: unknown[] }, unknown[], boolean]>([
    ["no AI tool connected: no AI row", { tokens: [], tools: [] }, [], false],
    ["a token: the AI row", { tokens: [{ id: "t1" }], tools: [] }, [], true],
    ["a browser grant: the AI row", { tokens: [], tools: [] }, [{ clientId: "g1" }], true],
  ])("%s", async (_, connections, grants, shown) => {
    services.server.answer("listMcpConnections", () => connections);
    services.server.answer("listMcpOAuthGrants", () => grants);
    await mount();
    await pick("Notes.md");
    expect(detail().querySelector(".access-ai") !== null).toBe(shown);
  });

  it("members: Can view is a lock for them, Default only removes theirs; a read-only item offers Default and Private", async () => {
    addShare({ resourceType: "file", resourceId: "d-notes", principalId: "ana", permission: "edit" });
    await mount();
    await pick("Notes.md");
    const ana = () => screen.getByRole("button", { name: "Access for Ana" });
    const members = () => [...detail().querySelectorAll(".access-member")].map((li) => li.querySelector(".access-member-status")?.textContent);
    expect(members()).toEqual(["acts with your access · Private will blind it", "Owner · full access", "Shared · can edit"]);
    expect(detail().querySelector(".access-ai .access-level")?.textContent).toBe("Reads & edits");
    fireEvent.click(ana());
    expect(screen.getAllByRole("menuitemradio").map((b) => b.querySelector(".role-option-label")?.textContent)).toEqual([
      "Default",
      "Can view",
      "Can edit",
      "Private",
    ]);
    fireEvent.click(screen.getByRole("menuitemradio", { name: /Can view/ }));
    await act(() => settle(60));
    expect(services.server.callsOf("revokeShare").length).toBe(1);
    expect(services.server.callsOf("createShare").at(-1)).toEqual([
      { resourceType: "file", resourceId: "d-notes", permission: "locked", principalType: "user", principalId: "ana" },
    ]);
    expect(ana().textContent).toContain("Can view");

    const created = services.server.callsOf("createShare").length;
    fireEvent.click(ana());
    fireEvent.click(screen.getByRole("menuitemradio", { name: /Default/ }));
    await act(() => settle(60));
    expect(services.server.callsOf("createShare").length).toBe(created);
    expect(shares.filter((s) => s.principalId === "ana")).toEqual([]);

    teamShare("file", "d-notes", "view");
    await pick("Docs");
    await pick("Notes.md");
    expect(activeMode()).toBe("Read-only");
    fireEvent.click(ana());
    expect(screen.getAllByRole("menuitemradio").map((b) => b.querySelector(".role-option-label")?.textContent)).toEqual([
      "Default",
      "Private",
    ]);
  });

  it("for other users: no default to change, no access tree, and who can access is for owners and admins", async () => {
    await mount(false);
    expect(document.querySelector(".access-default")).toBeNull();
    expect(services.server.callsOf("listAccessTree")).toEqual([]);
    expect(screen.getByText("Nothing synced yet.")).toBeTruthy();
  });

  it("a member of a shared vault sees his notes as shared, not private by default", async () => {
    teamShare("vault", "org-1", "edit");
    const node = (path: string, isDir: boolean, children: TreeNode[] | null = null): TreeNode => ({
      id: path, name: path.split("/").pop()!, path, isDir, children, childrenLoaded: true, modified: 0,
    });
    services.sync.docPaths.set("d-notes", "Notes.md");
    useApp.setState({ tree: node("", true, [node("Notes.md", false)]) });
    await mount(false);
    expect(services.server.callsOf("listVaultShares")).toEqual([["org-1"]]);
    expect(badge("Notes.md").textContent).toBe("Shared");
    await pick("Notes.md");
    expect(detail().textContent).not.toContain("Private by default");
  });

  it("from the local tree: expanding a folder never loaded asks for its children, with a spinner until they come", async () => {
    services.server.answer("listAccessTree", () => {
      throw new Error("offline");
    });
    const node = (path: string, isDir: boolean, children: TreeNode[] | null = null): TreeNode => ({
      id: path, name: path.split("/").pop()!, path, isDir, children, childrenLoaded: children !== null || !isDir, modified: 0,
    });
    services.sync.docPaths.set("d-plan", "Docs/Plan.md");
    services.sync.registry.getFolderId = (p: string) => (p === "Docs" ? "f-docs" : null);
    useApp.setState({ tree: node("", true, [node("Docs", true)]) });
    const loading = deferred<void>();
    const loadChildren = useApp.getState().loadChildren;
    useApp.setState({
      loadChildren: async () => {
        await loading.promise;
        useApp.setState({ tree: node("", true, [node("Docs", true, [node("Docs/Plan.md", false)])]) });
      },
    });
    try {
      await mount();
      expect(shownPaths()).toEqual(["Docs"]);
      fireEvent.click(screen.getByRole("button", { name: "Expand Docs" }));
      expect(screen.getByRole("button", { name: "Collapse Docs" }).querySelector(".spinner")).not.toBeNull();
      await act(async () => {
        loading.resolve();
        await settle();
      });
      expect(screen.getByRole("button", { name: "Collapse Docs" }).querySelector(".spinner")).toBeNull();
      expect(shownPaths()).toEqual(["Docs", "Docs/Plan.md"]);
    } finally {
      useApp.setState({ loadChildren });
    }
  });
});
