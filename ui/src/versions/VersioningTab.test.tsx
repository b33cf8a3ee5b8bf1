import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { useApp } from "../store";
import { CHECKPOINTS_NEED_SYNC } from "../store/panelsSlice";
import { fakeServer, settle, type FakeServer } from "../testkit";
import { toastList, useServices } from "./testing";
import { VersioningTab } from "./VersioningTab";

const NOW = Date.now();
const hoursAgo = (h: number) => new Date(NOW - h * 3_600_000).toISOString();
const PROPS = { isSynced: true, activeOrgName: "Team", onClose() {}, onRequestSignIn() {} };

let server: FakeServer;
let services: ReturnType<typeof useServices>;
let checkpoints: Array<Record<string, unknown>>;

beforeEach(() => {
  server = fakeServer();
  services = useServices(server.api, "vault-9");
  checkpoints = [
    { id: "cp-2", label: "Before the move", kind: "manual", createdAt: hoursAgo(2), noteCount: 12, createdByName: "Ada" },
    { id: "cp-1", label: "  ", kind: "daily", createdAt: hoursAgo(30), noteCount: 1, createdByName: null },
  ];
  server.answer("listCheckpoints", () => checkpoints);
  server.answer("createCheckpoint", () => ({}));
  server.answer("deleteCheckpoint", (_v: string, id: string) => void (checkpoints = checkpoints.filter((c) => c.id !== id)));
});
afterEach(() => {
  cleanup();
  services.restore();
});

const flush = () => act(() => settle());
const rows = () => [...document.querySelectorAll(".checkpoint-row")] as HTMLElement[];
const rowTexts = () => rows().map((r) => [r.querySelector(".checkpoint-title")?.textContent, r.querySelector(".checkpoint-meta")?.textContent]);
const modal = () => document.querySelector(".revert-modal") as HTMLElement | null;

async function show(canManage = true) {
  render(<VersioningTab {...PROPS} canManage={canManage} />);
  await flush();
}

describe("the Versioning tab", () => {
  it("lists the vault's checkpoints, titled by label or kind", async () => {
    await show();
    expect(
      screen.getByText(
        "A checkpoint captures every note in this vault — content and folder structure. One is taken automatically each day the vault changes; the vault keeps its 5 most recent. Reverting rolls every member's vault back and broadcasts live.",
      ),
    ).toBeTruthy();
    expect(server.callsOf("listCheckpoints")).toEqual([["vault-9"]]);
    expect(rowTexts()).toEqual([
      ["Before the move", "2h ago · 12 notes · by Ada"],
      ["Daily checkpoint · 1d ago", "1d ago · 1 note"],
    ]);
  });

  it.each([
    [true, "No checkpoints yet. One is captured automatically within a day of the vault changing, or create one above."],
    [false, "No checkpoints yet. One is captured automatically within a day of the vault changing."],
  ])("with none (managing: %s) says how one comes", async (canManage, text) => {
    checkpoints = [];
    await show(canManage);
    expect(screen.getByText(text)).toBeTruthy();
  });

  it("without the right to manage: no create row, no actions, and a note why", async () => {
    await show(false);
    expect(screen.queryByPlaceholderText("Label (optional) — e.g. Before the big reorg")).toBeNull();
    expect(screen.queryByRole("button", { name: "Revert" })).toBeNull();
    expect(screen.queryByRole("button", { name: "Delete" })).toBeNull();
    expect(screen.getByText("Only a vault owner or admin can revert to a checkpoint.")).toBeTruthy();
  });

  it.each([
    ["  Before the big reorg ", ["vault-9", "Before the big reorg"]],
    ["   ", ["vault-9", undefined]],
  ])("creates with the label %j, then empties the field and lists again", async (label, call) => {
    await show();
    const field = screen.getByPlaceholderText("Label (optional) — e.g. Before the big reorg") as HTMLInputElement;
    fireEvent.change(field, { target: { value: label } });
    fireEvent.click(screen.getByRole("button", { name: "Create" }));
    await flush();
    expect(server.callsOf("createCheckpoint")).toEqual([call]);
    expect(field.value).toBe("");
    expect(server.callsOf("listCheckpoints")).toHaveLength(2);
  });

  it("deletes at once, and a failure is the tab's error line", async () => {
    await show();
    fireEvent.click(within(rows()[1]!).getByRole("button", { name: "Delete" }));
    await flush();
    expect(server.callsOf("deleteCheckpoint")).toEqual([["vault-9", "cp-1"]]);
    expect(rows()).toHaveLength(1);

    server.answer("deleteCheckpoint", () => Promise.reject(new Error("Checkpoint not found")));
    fireEvent.click(within(rows()[0]!).getByRole("button", { name: "Delete" }));
    await flush();
    expect(document.querySelector(".versioning-error")?.textContent).toBe("Checkpoint not found");
  });

  it("a create without sync shows the gate's message", async () => {
    await show();
    act(() => useApp.setState({ syncEnabled: false }));
    fireEvent.click(screen.getByRole("button", { name: "Create" }));
    await flush();
    expect(document.querySelector(".versioning-error")?.textContent).toBe(CHECKPOINTS_NEED_SYNC);
    expect(server.callsOf("createCheckpoint")).toEqual([]);
  });

  it("asks before reverting, and a click on the backdrop cancels", async () => {
    await show();
    fireEvent.click(within(rows()[0]!).getByRole("button", { name: "Revert" }));
    expect(within(modal()!).getByRole("heading").textContent).toBe("Revert the entire vault?");
    expect(modal()!.querySelector("p")?.textContent).toBe(
      "Every note goes back to Before the move (2h ago) — content, names and folders — for every member, live. Notes created since then are moved to trash. Attachments are not reverted. A checkpoint of the current state is taken first, so this can be undone.",
    );
    fireEvent.click(document.querySelector(".modal-backdrop")!);
    expect(modal()).toBeNull();
    expect(server.callsOf("revertToCheckpoint")).toEqual([]);
  });

  it.each([
    [
      { docsChanged: 4, docsRestored: 1, docsDeleted: 2, docsSkipped: ["a", "b"], foldersSkipped: ["f"] },
      ["Vault reverted — 4 notes changed, 1 restored, 2 removed, 3 left alone (locked or private)", "neutral"],
    ],
    [
      { docsChanged: 4, docsRestored: 0, docsDeleted: 0, docsSkipped: [], foldersSkipped: [] },
      ["Vault reverted — 4 notes changed, 0 restored, 0 removed", "success"],
    ],
    [{ docsChanged: 1, docsRestored: 0, docsDeleted: 0 }, ["Vault reverted — 1 note changed, 0 restored, 0 removed", "success"]],
  ])("a revert closes the confirmation, pulls the registry and tells what changed", async (result, toast) => {
    server.answer("revertToCheckpoint", () => result);
    await show();
    fireEvent.click(within(rows()[1]!).getByRole("button", { name: "Revert" }));
    fireEvent.click(within(modal()!).getByRole("button", { name: "Revert vault" }));
    await flush();
    expect(server.callsOf("revertToCheckpoint")).toEqual([["vault-9", "cp-1"]]);
    expect(modal()).toBeNull();
    expect(services.registryChanged.count).toBe(1);
    expect(toastList()).toEqual([toast]);
  });

  it("a failed revert keeps the confirmation open with the server's message, and a retry clears it", async () => {
    const held = server.hold("revertToCheckpoint");
    await show();
    fireEvent.click(within(rows()[0]!).getByRole("button", { name: "Revert" }));
    const confirm = within(modal()!).getByRole("button", { name: "Revert vault" }) as HTMLButtonElement;
    fireEvent.click(confirm);
    await flush();
    expect(confirm.disabled).toBe(true);
    held[0]!.reject(new Error("Only owners and admins can revert"));
    await flush();
    expect(modal()).not.toBeNull();
    expect(within(modal()!).getByRole("alert").textContent).toBe("Only owners and admins can revert");
    expect(toastList()).toEqual([]);
    fireEvent.click(confirm);
    await flush();
    expect(modal()!.querySelector(".versioning-error")).toBeNull();
  });
});
