import { cleanup, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, expect, it } from "vitest";
import { startsWindowDrag } from "../shell/dragRegion";
import { useApp } from "../store";
import { installFakeCore, type FakeCore } from "../testkit";
import { SidebarHeader } from "./SidebarHeader";

let core: FakeCore | null = null;
afterEach(() => {
  cleanup();
  core?.uninstall();
});

it("opens the vault folder, falling back to revealing it, and the header moves the window", async () => {
  core = installFakeCore({
    "plugin:opener|open_path": () => {
      throw "no handler";
    },
    "plugin:opener|reveal_item_in_dir": null,
  });
  useApp.setState({ vault: { path: "/home/ana/Notes", name: "Notes", epoch: 1 }, switchingVault: null, syncEnabled: false });
  render(<SidebarHeader />);
  const button = screen.getByRole("button", { name: "Open vault folder" });
  expect(button.title).toBe("Open /home/ana/Notes in your file manager");
  await userEvent.click(button);
  expect(core.calls.map((c) => [c.command, c.args])).toEqual([
    ["plugin:opener|open_path", { path: "/home/ana/Notes" }],
    ["plugin:opener|reveal_item_in_dir", { paths: ["/home/ana/Notes"] }],
  ]);
  const line = document.querySelector(".vault-line")!;
  expect([line.textContent, line.getAttribute("title")]).toEqual(["/Notes", "/home/ana/Notes"]);
  expect(startsWindowDrag(line, 0)).toBe(true);
  expect(startsWindowDrag(button, 0)).toBe(false);
});

it("while switching it names the target and says so", () => {
  useApp.setState({ vault: { path: "/v", name: "v", epoch: 1 }, switchingVault: { orgId: "o", name: "Team" } });
  render(<SidebarHeader />);
  expect(document.querySelector(".sidebar-header")!.className).toBe("sidebar-header is-switching");
  expect(screen.getByText("Team")).toBeTruthy();
  expect(screen.getByText("Switching…")).toBeTruthy();
  expect(document.querySelector(".vault-switch-spinner")).not.toBeNull();
});
