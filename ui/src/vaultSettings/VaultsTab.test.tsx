import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { ApiError } from "../server";
import { useApp } from "../store";
import { settle, type FakeCore } from "../testkit";
import { member, resetScreen, screenWithFakes, signIn } from "./screenKit";
import { VaultsTab } from "./VaultsTab";

const ME = { id: "u1", name: "Ana", email: "ana@example.test" };
const ORGS = [
  { id: "a", name: "alpha" },
  { id: "b", name: "Beta" },
  { id: "c", name: "" },
];
const OPEN = { path: "/vaults/beta", name: "beta", epoch: 3 };
const props = { isSynced: true, canManage: false, activeOrgName: "Beta", onClose() {}, onRequestSignIn() {} };

let core: FakeCore | undefined;
afterEach(() => {
  cleanup();
  resetScreen(core);
  core = undefined;
});

async function renderTab(role: string, handlers: Parameters<typeof screenWithFakes>[0] = {}) {
  const fakes = screenWithFakes({
    get_recent_vaults: [
      { path: "/vaults/beta", name: "beta", openedAt: 2 },
      { path: "/home/ana/loose", name: "loose", openedAt: 1 },
    ],
    ...handlers,
  });
  core = fakes.core;
  fakes.server.organizations = ORGS.map((o) => ({ ...o }));
  localStorage.setItem("context.orgVaults", JSON.stringify({ b: "/vaults/beta", a: "/vaults/alpha" }));
  signIn({ user: ME, orgs: ORGS, activeOrgId: "b", members: [member("u1", "Ana", role)], vault: OPEN, syncEnabled: true });
  render(<VaultsTab {...props} />);
  await act(() => settle());
  return fakes;
}

const rowOf = (name: string) =>
  [...document.querySelectorAll(".vault-item")].find((r) => r.querySelector(".vault-item-name")?.textContent === name) as HTMLElement;
const rowText = (name: string) => {
  const r = rowOf(name);
  return [r.querySelector(".ws-swatch")?.textContent, r.querySelector(".vault-item-meta")?.textContent, ...[...r.querySelectorAll("button, .vault-item-current")].map((b) => b.textContent)];
};
const enabledButtons = () =>
  [...document.querySelectorAll<HTMLButtonElement>(".vaults-tab button")].filter((b) => !b.disabled).map((b) => b.textContent);

describe("Vaults tab", () => {
  it("lists the active vault first and Delete on it only for its owner; the unbound local folders below", async () => {
    await renderTab("admin");
    expect(screen.getByText("In this account (3)")).toBeTruthy();
    const names = [...document.querySelectorAll(".vaults-section.account .vault-item-name")].map((n) => n.textContent);
    expect(names).toEqual(["Beta", "alpha", ""]);
    expect(rowText("Beta")).toEqual(["B", " · beta", "Current", "Remove from device"]);
    expect(rowText("alpha")).toEqual(["A", " · alpha", "Switch", "Remove from device", "Delete"]);
    expect(rowText("")).toEqual(["?", "· folder created on first open", "Switch", "Remove from device", "Delete"]);
    expect(screen.getByText("On this device (1)")).toBeTruthy();
    expect(rowText("loose")).toEqual(["L", " · Local", "Switch", "Remove"]);
    expect(rowOf("loose").title).toBe("/home/ana/loose");
    expect(screen.getByText("/vaults")).toBeTruthy();
    cleanup();
    resetScreen(core);
    await renderTab("owner");
    expect(rowText("Beta")).toEqual(["B", " · beta", "Current", "Remove from device", "Delete"]);
  });

  it("Delete asks first, holds every button while it runs, and shows a refusal in the tab's line", async () => {
    const { server } = await renderTab("member");
    const held = server.hold("deleteRemoteVault");
    fireEvent.click(within(rowOf("alpha")).getByRole("button", { name: "Delete" }));
    expect(within(rowOf("alpha")).getByText("Delete everything?")).toBeTruthy();
    fireEvent.click(within(rowOf("alpha")).getByRole("button", { name: "Cancel" }));
    expect(within(rowOf("alpha")).queryByText("Delete everything?")).toBeNull();
    fireEvent.click(within(rowOf("alpha")).getByRole("button", { name: "Delete" }));
    fireEvent.click(within(rowOf("alpha")).getByRole("button", { name: "Delete" }));
    await act(() => settle());
    expect(server.callsOf("deleteRemoteVault")).toEqual([["a"]]);
    expect(enabledButtons()).toEqual([]);
    // a second click while busy asks nothing more
    fireEvent.click(within(rowOf("loose")).getByRole("button", { name: "Remove" }));
    expect(core!.callsOf("remove_recent_vault")).toEqual([]);
    await act(async () => held[0]!.reject(new ApiError(403, "Only the owner can delete this vault")));
    expect(document.querySelector(".vaults-error")?.textContent).toBe("Only the owner can delete this vault");
    expect(enabledButtons()).toContain("Switch");
  });

  it("a deleted vault leaves the list and its binding goes", async () => {
    const { server } = await renderTab("owner");
    server.answer("deleteRemoteVault", (id: string) => {
      server.organizations = server.organizations.filter((o) => o.id !== id);
    });
    fireEvent.click(within(rowOf("alpha")).getByRole("button", { name: "Delete" }));
    await act(async () => fireEvent.click(within(rowOf("alpha")).getByRole("button", { name: "Delete" })));
    await act(() => settle());
    expect(rowOf("alpha")).toBeUndefined();
    expect(JSON.parse(localStorage.getItem("context.orgVaults")!)).toEqual({ b: "/vaults/beta" });
    expect(document.querySelector(".vaults-error")).toBeNull();
  });

  it("a failed join shows in its own line, a failed switch only on its button, a failed create in the tab's line", async () => {
    const { server } = await renderTab("member");
    server.answer("joinVault", () => {
      throw new ApiError(404, "No vault has that code");
    });
    server.answer("setActiveOrganization", () => {
      throw new ApiError(500, "switch refused");
    });
    server.answer("createOrganization", () => {
      throw new ApiError(500, "create refused");
    });

    fireEvent.click(screen.getByRole("button", { name: "# Join with code" }));
    const code = screen.getByPlaceholderText("Join code, e.g. K7MPX2RA") as HTMLInputElement;
    fireEvent.change(code, { target: { value: "k7mpx2ra" } });
    expect(code.value).toBe("K7MPX2RA");
    await act(async () => fireEvent.keyDown(code, { key: "Enter" }));
    await act(() => settle());
    expect(server.callsOf("joinVault")).toEqual([["K7MPX2RA"]]);
    expect(document.querySelector(".join-error")?.textContent).toBe("No vault has that code");
    expect(document.querySelector(".vaults-error")).toBeNull();

    await act(async () => fireEvent.click(within(rowOf("alpha")).getByRole("button", { name: "Switch" })));
    await act(() => settle());
    expect(server.callsOf("setActiveOrganization")).toEqual([["a"]]);
    expect(document.querySelector(".vaults-error")).toBeNull();

    fireEvent.click(screen.getByRole("button", { name: "+ New vault" }));
    const name = screen.getByPlaceholderText("Vault name");
    fireEvent.change(name, { target: { value: "  Field notes " } });
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Create" })));
    await act(() => settle());
    expect((server.callsOf("createOrganization")[0]![0] as { name: string }).name).toBe("Field notes");
    expect(document.querySelector(".vaults-error")?.textContent).toBe("create refused");
    // the field stays open with the name; Escape closes it
    expect((screen.getByPlaceholderText("Vault name") as HTMLInputElement).value).toBe("  Field notes ");
    fireEvent.keyDown(screen.getByPlaceholderText("Vault name"), { key: "Escape" });
    expect(screen.queryByPlaceholderText("Vault name")).toBeNull();
  });

  it("the vaults root reads … until known, and Change… shows the chosen folder", async () => {
    const fakes = screenWithFakes({ get_recent_vaults: [] });
    core = fakes.core;
    core.handle("get_vaults_root", undefined);
    signIn({ user: ME, orgs: [], activeOrgId: null });
    render(<VaultsTab {...props} />);
    const path = () => document.querySelector(".vaults-root-path")?.textContent;
    expect(path()).toBe("…");
    await act(async () => core!.next("get_vaults_root").resolve("/home/ana/Vaults"));
    expect(path()).toBe("/home/ana/Vaults");
    fireEvent.click(screen.getByRole("button", { name: "Change…" }));
    await act(async () => (await core!.nextAfterSettle("pick_vaults_root")).resolve(null));
    expect(path()).toBe("/home/ana/Vaults");
    fireEvent.click(screen.getByRole("button", { name: "Change…" }));
    await act(async () => (await core!.nextAfterSettle("pick_vaults_root")).resolve("/data/vaults"));
    expect(path()).toBe("/data/vaults");
  });

  it("signed out, only the local folders show, the open local vault first and current", async () => {
    core = screenWithFakes({
      get_recent_vaults: [
        { path: "/home/ana/one", name: "one", openedAt: 2 },
        { path: "/home/ana/two", name: "two", openedAt: 1 },
      ],
    }).core;
    localStorage.setItem("context.orgVaults", JSON.stringify({ x: "/home/ana/one" }));
    act(() => useApp.setState({ authStatus: "signed-out", vault: { path: "/home/ana/two", name: "two", epoch: 1 } }));
    render(<VaultsTab {...props} />);
    await act(() => settle());
    expect(screen.queryByText(/In this account/)).toBeNull();
    expect(screen.queryByText("Vault folder location")).toBeNull();
    expect(screen.getByText("On this device (1)")).toBeTruthy();
    expect(rowText("two")).toEqual(["T", " · Local", "Current", "Remove"]);
    fireEvent.click(within(rowOf("two")).getByRole("button", { name: "Remove" }));
    expect((await core.nextAfterSettle("remove_recent_vault")).args).toEqual({ path: "/home/ana/two" });
  });
});
