import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { initialFields, useApp } from "../store";
import { deferred, fakeServer, installFakeCore, settle, type FakeCore, type FakeServer } from "../testkit";
import { CaptureTab } from "./CaptureTab";
import type { McpApi } from "./mcpApi";

const NOW = Date.parse("2026-03-10T12:00:00Z");
const folder = (id: string, path: string, visibleTo = 5, memberCount = 5) => ({ id, path, memberCount, visibleTo });

let core: FakeCore;
let server: FakeServer;
const fresh = useApp.getState();
const flush = () => act(() => settle());
const tick = (ms: number) =>
  act(async () => {
    vi.advanceTimersByTime(ms);
    await settle();
  });

function mount({ role = "owner", vaultId = "V1" as string | null, orgId = "org-1" } = {}) {
  act(() =>
    useApp.setState({
      session: { user: { id: "u1", name: "Ada", email: "ada@x", image: null }, activeOrganizationId: orgId },
      members: [{ id: "m1", userId: "u1", role, user: { name: "Ada", email: "ada@x" } }] as never,
    }),
  );
  return render(<CaptureTab api={server.api as unknown as McpApi} vaultIdOf={() => vaultId} />);
}
const select = () => screen.getByRole("combobox", { name: "Capture folder" }) as HTMLSelectElement;
const prompt = () => document.querySelector(".capture-prompt")!.textContent!;

beforeEach(() => {
  core = installFakeCore({ "plugin:clipboard-manager|write_text": null });
  server = fakeServer();
  server.answer("listCaptureTokens", () => []);
});
afterEach(() => {
  cleanup();
  core.uninstall();
  vi.useRealTimers();
  act(() => useApp.setState({ ...fresh, ...initialFields("") }, true));
});

describe("the Web capture tab", { timeout: 15_000 }, () => {
  it.each([
    ["no synced vault id", { vaultId: null }],
    ["no active vault", { orgId: null as unknown as string }],
  ])("with %s it shows only its notice and asks nothing", (_, options) => {
    mount(options);
    expect(document.body.textContent).toBe("Web capture needs a synced vault — turn on sync for this vault first.");
    expect(server.calls).toEqual([]);
  });

  it("selects INBOX first, offers no Create Inbox, shows who sees the folder and builds the prompt for it", async () => {
    server.answer("listCaptureFolders", () => [folder("F1", "notes/web", 3), folder("F2", "INBOX", 1)]);
    mount();
    expect(screen.getByText("Loading folders…")).toBeTruthy();
    await flush();
    expect(server.callsOf("listCaptureFolders")).toEqual([["V1"]]);
    expect(select().value).toBe("F2");
    expect(screen.getByText("Only you can see this folder")).toBeTruthy();
    expect(screen.queryByRole("button", { name: "Create Inbox" })).toBeNull();
    expect(prompt().split("\n")[0]).toBe('Process my web captures in the "INBOX" folder.');
    fireEvent.change(select(), { target: { value: "F1" } });
    expect(screen.getByText("3 of 5 vault members can see this folder")).toBeTruthy();
    expect(prompt().split("\n")[0]).toBe('Process my web captures in the "notes/web" folder.');
  });

  it("an administrator creates Inbox at the root, and the new folder is selected", async () => {
    server.answer("listCaptureFolders", () => [folder("F1", "notes/web")]);
    server.answer("createFolder", () => ({ id: "F9", path: "Inbox" }));
    mount({ role: "admin" });
    await flush();
    expect(select().value).toBe("F1");
    server.answer("listCaptureFolders", () => [folder("F1", "notes/web"), folder("F9", "Inbox")]);
    fireEvent.click(screen.getByRole("button", { name: "Create Inbox" }));
    await flush();
    expect(server.callsOf("createFolder")).toEqual([[{ vaultId: "V1", name: "Inbox", path: "Inbox", parentId: null }]]);
    expect(select().value).toBe("F9");
    expect(screen.queryByRole("button", { name: "Create Inbox" })).toBeNull();
  });

  it.each([
    ["owner", "There's no folder yet.", true],
    ["member", "You can't edit any folder yet — ask the vault owner for edit on one, or create a folder inside one you can edit.", false],
  ])("with no folder a %s reads the right text (create offered: %s)", async (role, text, offered) => {
    server.answer("listCaptureFolders", () => []);
    mount({ role });
    await flush();
    expect(screen.getByText(text)).toBeTruthy();
    expect(!!screen.queryByRole("button", { name: "Create Inbox" })).toBe(offered);
    expect((screen.getByRole("button", { name: "Get pairing code" }) as HTMLButtonElement).disabled).toBe(true);
    expect(prompt().split("\n")[0]).toBe('Process my web captures in the "Inbox" folder.');
  });

  it("a failed folder load shows its message", async () => {
    server.answer("listCaptureFolders", () => {
      throw new Error("Vault not found");
    });
    mount();
    await flush();
    expect(screen.getByText("Vault not found").className).toBe("auth-error");
  });

  it("a pairing code counts down each second and then says it expired", async () => {
    vi.useFakeTimers({ now: NOW });
    server.answer("listCaptureFolders", () => [folder("F2", "Inbox")]);
    server.answer("createCapturePairingCode", () => ({ code: "K7Q2M9XA", expiresAt: new Date(NOW + 125_000).toISOString(), folderPath: "Inbox" }));
    mount();
    await flush();
    fireEvent.click(screen.getByRole("button", { name: "Get pairing code" }));
    await flush();
    expect(server.callsOf("createCapturePairingCode")).toEqual([[{ organizationId: "org-1", vaultId: "V1", folderId: "F2" }]]);
    const line = () => document.querySelector(".capture-code p")?.textContent;
    expect(line()).toBe("Saves into Inbox · expires in 2:05 · works once");
    await tick(1_000);
    expect(line()).toBe("Saves into Inbox · expires in 2:04 · works once");
    await tick(124_000);
    expect(screen.getByText("That code expired — get a new one.")).toBeTruthy();
    expect(screen.queryByText("K7Q2M9XA")).toBeNull();
  });

  it("a pairing code that answers after the vault changed is dropped", async () => {
    server.answer("listCaptureFolders", () => [folder("F2", "Inbox")]);
    const code = deferred<unknown>();
    server.answer("createCapturePairingCode", () => code.promise);
    mount();
    await flush();
    fireEvent.click(screen.getByRole("button", { name: "Get pairing code" }));
    await flush();
    act(() => useApp.setState({ session: { user: { id: "u1", name: "Ada", email: "ada@x", image: null }, activeOrganizationId: "org-2" } }));
    await flush();
    code.resolve({ code: "K7Q2M9XA", expiresAt: new Date(Date.now() + 60_000).toISOString(), folderPath: "Inbox" });
    await flush();
    expect(screen.queryByText("K7Q2M9XA")).toBeNull();
  });

  it("lists paired browsers, reloads them every 20 s, revokes one and keeps a row whose revocation failed", async () => {
    vi.useFakeTimers({ now: NOW });
    const used = new Date(NOW - 3_600_000).toISOString();
    server.answer("listCaptureFolders", () => [folder("F2", "Inbox")]);
    server.answer("listCaptureTokens", () => [
      { id: "c1", name: "Chrome", folder_id: "F2", folder_path: "Inbox", last_used_at: used },
      { id: "c2", name: "Brave", folderId: "gone", folderPath: null, lastUsedAt: null },
    ]);
    mount();
    await flush();
    const rows = () => [...document.querySelectorAll(".capture-paired .mcp-conn")] as HTMLElement[];
    expect(rows().map((r) => r.querySelector(".mcp-conn-sub")!.textContent)).toEqual([
      `Inbox · last used ${new Date(used).toLocaleString()}`,
      "folder deleted — pair again · never used",
    ]);
    server.answer("revokeCaptureToken", (id: string) => {
      if (id === "c2") throw new Error("Token not found");
    });
    fireEvent.click(within(rows()[1]!).getByRole("button", { name: "Revoke" }));
    await flush();
    expect(rows()).toHaveLength(2);
    server.answer("listCaptureTokens", () => [{ id: "c2", name: "Brave", folderId: "gone", folderPath: null, lastUsedAt: null }]);
    fireEvent.click(within(rows()[0]!).getByRole("button", { name: "Revoke" }));
    await flush();
    expect(rows().map((r) => r.querySelector(".mcp-conn-title")!.textContent)).toEqual(["Brave"]);
    await tick(20_000);
    expect(server.callsOf("listCaptureTokens")).toHaveLength(2);
  });
});
