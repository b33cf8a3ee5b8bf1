import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { StrictMode } from "react";
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { preferReducedMotion } from "../shell/testing";
import type { UpdateOffer, UpdateProgressEvent } from "../commands";
import { deferred } from "../testkit";
import { FAILURES_KEY, STASH_KEY } from "./records";
import { UpdateControls } from "./UpdateControls";
import { createUpdateFlow, type UpdateDeps, type UpdateFlow } from "./updateFlow";
import { UpdateGate } from "./UpdateGate";
import { page, replaceUpdateFlowForTests } from "./updates";
import { registerFlushBeforeLeaving } from "../store";
import { WhatsNew } from "./WhatsNew";

const HOSTILE = '<img src=x onerror="globalThis.pwned=1"> **bold**';
const offer = (version: string, rawJson: Record<string, unknown> = {}, body = "- Faster"): UpdateOffer => ({
  rid: 1,
  currentVersion: "1.0.0",
  version,
  date: "",
  body,
  rawJson,
});

let deps: { [K in keyof UpdateDeps]: ReturnType<typeof vi.fn> };
let flow: UpdateFlow;
let send: (e: UpdateProgressEvent) => void;

beforeAll(preferReducedMotion);

beforeEach(() => {
  localStorage.clear();
  deps = {
    hasChannel: vi.fn(async () => true),
    check: vi.fn(async () => null),
    downloadAndInstall: vi.fn((_rid: number, onEvent: (e: UpdateProgressEvent) => void) => ((send = onEvent), deferred<void>().promise)),
    close: vi.fn(async () => null),
    restart: vi.fn(async () => null),
    appVersion: vi.fn(async () => "1.0.0"),
    flush: vi.fn(async () => {}),
  };
  flow = createUpdateFlow(deps as unknown as UpdateDeps);
  replaceUpdateFlowForTests(flow);
});
afterEach(cleanup);

async function offered(o: UpdateOffer) {
  deps.check.mockResolvedValueOnce(o);
  await act(() => flow.check());
}
const text = (selector: string) => document.querySelector(selector)?.textContent;

describe("update wall", () => {
  it("walls a required update, shows download progress, then installing", async () => {
    render(<UpdateGate />);
    await offered(offer("1.1.0"));
    const wall = screen.getByRole("alertdialog", { name: "Update required" });
    expect(wall.className).toBe("update-gate");
    expect(text(".update-gate-version")).toBe("Version 1.1.0");
    expect(wall.textContent).toContain(
      "A new version of Corvelle is ready. Installing takes a moment, and your notes stay right where they are — on your disk.",
    );
    expect(screen.getByRole("button", { name: "Reload" }).className).toBe("ghost-pill lg");
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Install Update" })));
    act(() => send({ event: "Started", data: { contentLength: 300 } }));
    act(() => send({ event: "Progress", data: { chunkLength: 100 } }));
    expect(wall.textContent).toContain("Downloading v1.1.0 — 33%");
    expect(document.querySelector(".update-progress")!.className).toBe("update-progress");
    expect((document.querySelector(".update-progress-fill") as HTMLElement).style.width).toBe("33%");
    act(() => send({ event: "Finished" }));
    expect(screen.getByRole("alertdialog").textContent).toContain("Installing — the app will restart itself…");
  });

  it("a download without a size shows the indeterminate bar and no percentage", async () => {
    render(<UpdateGate />);
    await offered(offer("1.1.0"));
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Install Update" })));
    act(() => send({ event: "Started", data: {} }));
    act(() => send({ event: "Progress", data: { chunkLength: 4096 } }));
    expect(screen.getByRole("alertdialog").textContent).toContain("Downloading v1.1.0…");
    expect(screen.getByRole("alertdialog").textContent).not.toContain("%");
    expect(document.querySelector(".update-progress")!.className).toBe("update-progress indeterminate");
  });

  it("a failed install shows the error row; Try again checks and installs", async () => {
    deps.downloadAndInstall.mockRejectedValueOnce("signature check failed");
    render(<UpdateGate />);
    await offered(offer("1.1.0"));
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Install Update" })));
    const wall = screen.getByRole("alertdialog");
    expect(wall.textContent).toContain("The update to v1.1.0 didn’t finish — signature check failed. Check your connection and try again.");
    expect(wall.querySelector("strong")!.textContent).toBe("v1.1.0");
    deps.check.mockResolvedValueOnce(offer("1.1.0"));
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Try again" })));
    expect(deps.check).toHaveBeenCalledTimes(2);
    expect(deps.downloadAndInstall).toHaveBeenCalledTimes(2);
  });

  it("Reload writes the open note first, then reloads the page", async () => {
    const order: string[] = [];
    const unregister = registerFlushBeforeLeaving(async () => void order.push("flush"));
    const reload = vi.spyOn(page, "reload").mockImplementation(() => void order.push("reload"));
    render(<UpdateGate />);
    await offered(offer("1.1.0"));
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Reload" })));
    expect(order).toEqual(["flush", "reload"]);
    reload.mockRestore();
    unregister();
  });
});

describe("update banner", () => {
  it("an advisory update is a banner with Install", async () => {
    render(<UpdateGate />);
    await offered(offer("1.1.0", { required: false }));
    expect(screen.queryByRole("alertdialog")).toBeNull();
    const banner = document.querySelector(".banner.update-banner.global-banner")!;
    expect(banner.textContent).toContain("v1.1.0 is available.");
    expect(banner.querySelector("strong")!.textContent).toBe("v1.1.0");
  });

  it("three failures of the offered version give the banner instead of the wall", async () => {
    localStorage.setItem(FAILURES_KEY, JSON.stringify({ version: "1.1.0", count: 3 }));
    render(<UpdateGate />);
    await offered(offer("1.1.0"));
    expect(screen.queryByRole("alertdialog")).toBeNull();
    expect(text(".update-banner")).toContain("v1.1.0 is available.");
  });

  it("a check that fails with nothing latched is a dismissible banner", async () => {
    render(<UpdateGate />);
    deps.check.mockRejectedValueOnce("no update channel: this build has no update endpoint configured");
    await act(() => flow.check());
    expect(text(".update-banner")).toContain(
      "Couldn’t check for updates — no update channel: this build has no update endpoint configured. Your notes are on disk and unaffected.",
    );
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Dismiss" })));
    await waitFor(() => expect(document.querySelector(".update-banner")).toBeNull());
    // the same failure again stays hidden; another message shows again
    deps.check.mockRejectedValueOnce("no update channel: this build has no update endpoint configured");
    await act(() => flow.check());
    expect(document.querySelector(".update-banner")).toBeNull();
    deps.check.mockRejectedValueOnce("offline");
    await act(() => flow.check());
    expect(text(".update-banner")).toContain("Couldn’t check for updates — offline.");
  });

  it("an advisory update whose install failed names the version", async () => {
    deps.downloadAndInstall.mockRejectedValueOnce("disk full");
    render(<UpdateGate />);
    await offered(offer("1.1.0", { required: false }));
    await act(() => flow.install());
    expect(text(".update-banner")).toContain("Couldn’t install v1.1.0 — disk full. Your notes are on disk and unaffected.");
    expect(screen.queryByRole("button", { name: "Dismiss" })).toBeNull();
  });
});

describe("update controls", () => {
  it.each([
    ["checking", "Checking for updates…"],
    ["uptodate", "You're on the latest version."],
    ["error", "Couldn't check for updates: offline"],
  ])("%s: %s", async (phase, line) => {
    const pending = deferred<UpdateOffer | null>();
    deps.check.mockImplementationOnce(() => pending.promise);
    render(<UpdateControls />);
    const checking = act(async () => fireEvent.click(screen.getByRole("button", { name: "Check for updates" })));
    await checking;
    if (phase !== "checking") await act(async () => (phase === "error" ? pending.reject("offline") : pending.resolve(null)));
    expect(text(".update-status")).toBe(line);
    expect(document.querySelector(".update-status")!.classList.contains("error")).toBe(phase === "error");
    expect((document.querySelector(".update-check-btn") as HTMLButtonElement).disabled).toBe(phase === "checking");
  });

  it("a build without a channel says so in plain text, with no check button and no banner", async () => {
    deps.hasChannel.mockResolvedValue(false);
    render(
      <>
        <UpdateGate />
        <UpdateControls />
      </>,
    );
    await act(() => flow.start());
    expect(text(".update-status")).toBe("This build has no update channel, so it does not look for updates.");
    expect(document.querySelector(".update-status")!.classList.contains("error")).toBe(false);
    expect(screen.queryByRole("button", { name: "Check for updates" })).toBeNull();
    expect(document.querySelector(".update-banner")).toBeNull();
    expect(deps.check).not.toHaveBeenCalled();
    flow.stop();
  });

  it("an available update shows its version, the raw notes as text and Install & Restart", async () => {
    render(<UpdateControls />);
    await offered(offer("1.1.0", {}, HOSTILE));
    expect(text(".update-status")).toBe("An update is available.");
    expect(text(".update-detail .subhead")).toBe("Version 1.1.0 available");
    expect(text(".release-notes")).toBe(HOSTILE);
    expect(document.querySelector(".release-notes img")).toBeNull();
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Install & Restart" })));
    act(() => send({ event: "Started", data: { contentLength: 10 } }));
    act(() => send({ event: "Progress", data: { chunkLength: 5 } }));
    expect(text(".update-status")).toBe("Downloading 1.1.0 — 50%");
    act(() => send({ event: "Finished" }));
    expect(text(".update-status")).toBe("Installing 1.1.0 — the app will restart…");
  });
});

describe("What's new", () => {
  it("shows once after the update took, with its notes as text, and closing removes the stash", async () => {
    localStorage.setItem(STASH_KEY, JSON.stringify({ version: "1.1.0", notes: `## Notes\n- ${HOSTILE}\n- Second` }));
    deps.appVersion.mockResolvedValue("v1.1");
    // as the page renders it: effects run twice, the dialog still shows
    render(
      <StrictMode>
        <WhatsNew />
      </StrictMode>,
    );
    await act(async () => {});
    const dialog = screen.getByRole("dialog", { name: "What's new" });
    expect(text(".whats-new-title")).toBe("What’s New");
    expect(text(".whats-new-version")).toBe("v1.1.0");
    expect(text(".whats-new-sub")).toBe("Corvelle just updated itself — here’s what changed.");
    const items = [...dialog.querySelectorAll(".whats-new-notes li")].map((li) => li.textContent);
    expect(items).toEqual(['✓<img src=x onerror="globalThis.pwned=1"> bold', "✓Second"]);
    expect(dialog.querySelector(".whats-new-notes img")).toBeNull();
    expect(document.activeElement?.textContent).toBe("Nice — let’s go");
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Nice — let’s go" })));
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(localStorage.getItem(STASH_KEY)).toBeNull();
    cleanup();
    render(<WhatsNew />);
    await act(async () => {});
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it("Escape closes it", async () => {
    localStorage.setItem(STASH_KEY, JSON.stringify({ version: "1.0.0", notes: null }));
    render(<WhatsNew />);
    await act(async () => {});
    expect(screen.getByRole("dialog")).toBeTruthy();
    await act(async () => fireEvent.keyDown(window, { key: "Escape" }));
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(localStorage.getItem(STASH_KEY)).toBeNull();
  });
});
