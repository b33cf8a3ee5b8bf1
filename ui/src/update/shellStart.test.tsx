// The root shell starts the flow once booting ends: the last install is
// settled before the first check, and the wall or banner sits in the shell.
import { cleanup, render, screen } from "@testing-library/react";
import { afterEach, expect, it, vi } from "vitest";
import { App } from "../shell/App";
import { preferReducedMotion } from "../shell/testing";
import { useApp } from "../store";
import { installFakeCore } from "../testkit";
import { FAILURES_KEY, STASH_KEY } from "./records";

vi.mock("../auth/SignInDialog", () => ({ SignInDialog: () => null }));
preferReducedMotion();
afterEach(cleanup);

it("after booting, a failed last install is counted, then the check's required offer walls the home screen", async () => {
  localStorage.setItem(STASH_KEY, JSON.stringify({ version: "1.1.0", notes: null }));
  useApp.setState({ initAuth: vi.fn(async () => {}) } as never);
  const order: string[] = [];
  const core = installFakeCore({
    get_last_vault: null,
    get_recent_vaults: [],
    peek_vault_config: null,
    "plugin:app|version": "1.0.0",
    "plugin:updater|has_channel": true,
    "plugin:updater|check": () => {
      order.push(`check with ${localStorage.getItem(FAILURES_KEY)}`);
      return { rid: 7, currentVersion: "1.0.0", version: "1.1.0", date: "", body: "", rawJson: {} };
    },
  });
  render(<App />);
  await screen.findByRole("button", { name: "New vault" });
  const wall = await screen.findByRole("alertdialog", { name: "Update required" });
  expect(wall.textContent).toContain("Version 1.1.0");
  expect(order).toEqual([`check with ${JSON.stringify({ version: "1.1.0", count: 1 })}`]);
  core.uninstall();
});
