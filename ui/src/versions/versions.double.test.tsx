// The version panel and the Versioning tab over the real server client and
// the team-server double.
import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import { ServerClient } from "../server";
import { doubleInstalled, startDouble, type RunningDouble } from "../server/testDouble";
import { useApp } from "../store";
import { liveText, toastList, useServices } from "./testing";
import { VersionHistoryPanel } from "./VersionHistoryPanel";
import { VersioningTab } from "./VersioningTab";

const PASSWORD = "correct horse battery";
const PROPS = { isSynced: true, canManage: true, activeOrgName: "Team", onClose() {}, onRequestSignIn() {} };

let srv: RunningDouble;
let client: ServerClient;
let vault: { id: string };
let docId: string;
let services: ReturnType<typeof useServices>;

async function until<T>(probe: () => T | Promise<T>, what: string, ms = 5000): Promise<NonNullable<T>> {
  const end = Date.now() + ms;
  for (;;) {
    const v = await probe();
    if (v) return v as NonNullable<T>;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await act(() => new Promise((r) => setTimeout(r, 25)));
  }
}

describe.skipIf(!doubleInstalled)("version screens against the double", () => {
  beforeAll(async () => {
    srv = await startDouble({ allowedOrigins: [window.location.origin] });
    const { state } = srv;
    const owner = await state.createUser({ name: "Ada", email: "ada@example.test", password: PASSWORD });
    const org = state.createOrganization(owner.id, { name: "Team", slug: "team" });
    vault = state.createVault(org.id, { name: "Team Notes" });
    docId = state.createNote(vault, { relPath: "plan.md", title: "Plan" }, owner.id).docId;
    client = new ServerClient({ baseUrl: srv.url, token: state.createSession(owner.id).token });
    for (const text of ["first draft", "second draft", "third draft"]) {
      await state.setNoteText(docId, text, { userId: owner.id });
      await until(async () => (await client.listNoteVersions(docId)).some((v) => v.sha256 && state.noteText(docId) === text), text);
    }
  });
  afterAll(() => srv?.stop());
  afterEach(() => {
    cleanup();
    services?.restore();
    srv.faults.clear();
  });

  it("previews an older version on hover and reverts the note on the server to it", async () => {
    services = useServices(client, vault.id);
    await act(() => useApp.getState().openVersionPanel(docId));
    render(<VersionHistoryPanel docId={docId} textSource={liveText(docId, "third draft")} />);
    const rows = () => [...document.querySelectorAll(".version-row")] as HTMLElement[];
    await until(() => rows().length >= 4, "the versions");
    // the newest version is what the editor holds
    await until(() => rows()[1]!.className.includes("is-current"), "the current mark");
    const first = rows().length - 1;
    fireEvent.pointerEnter(rows()[first]!);
    await until(() => useApp.getState().versionPreview?.content === "first draft", "the preview");

    fireEvent.click(within(rows()[first]!).getByRole("button", { name: "Revert" }));
    await until(() => srv.state.noteText(docId) === "first draft", "the reverted text on the server");
    await until(() => toastList().length > 0, "the toast");
    expect(toastList()[0]![0]).toMatch(/^Reverted to the version from /);
    expect(useApp.getState().versionPreview).toBeNull();
    // the copy taken before the revert is listed
    await until(() => rows().some((r) => r.textContent?.includes("Before revert")), "the pre-revert copy");
  });

  it("a refused revert shows the server's message", async () => {
    services = useServices(client, vault.id);
    await act(() => useApp.getState().openVersionPanel(docId));
    render(<VersionHistoryPanel docId={docId} textSource={liveText(docId, "")} />);
    await until(() => document.querySelectorAll(".version-row").length >= 2, "the versions");
    srv.faults.status(/\/versions\/[^/]+\/revert$/, 423, { body: { message: "This note is locked", code: "locked" } });
    fireEvent.click(within(document.querySelectorAll(".version-row")[1] as HTMLElement).getByRole("button", { name: "Revert" }));
    await until(() => toastList().length > 0, "the toast");
    expect(toastList()).toEqual([["This note is locked", "error"]]);
  });

  it("creates a checkpoint, lists the double's own, and reverts the vault to one", async () => {
    services = useServices(client, vault.id);
    srv.state.takeCheckpoint(srv.state.vaults.get(vault.id), null, { kind: "daily" });
    render(<VersioningTab {...PROPS} />);
    const titles = () => [...document.querySelectorAll(".checkpoint-title")].map((e) => e.textContent);
    await until(() => titles().length === 1, "the daily checkpoint");
    expect(titles()[0]).toMatch(/^Daily checkpoint · /);

    fireEvent.change(screen.getByPlaceholderText("Label (optional) — e.g. Before the big reorg"), { target: { value: " Before edits " } });
    fireEvent.click(screen.getByRole("button", { name: "Create" }));
    await until(() => titles().includes("Before edits"), "the new checkpoint");

    await srv.state.setNoteText(docId, "changed after the checkpoint");
    const row = [...document.querySelectorAll(".checkpoint-row")].find((r) => r.textContent?.includes("Before edits")) as HTMLElement;
    fireEvent.click(within(row).getByRole("button", { name: "Revert" }));
    srv.faults.status(/\/checkpoints\/[^/]+\/revert$/, 403, { body: { message: "Only owners and admins can revert", code: "forbidden" }, times: 1 });
    fireEvent.click(screen.getByRole("button", { name: "Revert vault" }));
    await until(() => document.querySelector(".revert-modal [role=alert]"), "the failure");
    expect(document.querySelector(".revert-modal [role=alert]")?.textContent).toBe("Only owners and admins can revert");

    fireEvent.click(screen.getByRole("button", { name: "Revert vault" }));
    await until(() => document.querySelector(".revert-modal") === null, "the confirmation to close");
    expect(toastList()).toEqual([["Vault reverted — 1 note changed, 0 restored, 0 removed", "success"]]);
    expect(srv.state.noteText(docId)).toBe("first draft");
    expect(services.registryChanged.count).toBe(1);
  });
});
