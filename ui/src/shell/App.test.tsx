import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { dismissToast, getToasts, showToast } from "../components";
import { peekPendingNoteLink, setPendingNoteLink, setRequestedOrgId, takeRequestedOrgId, useApp } from "../store";
import { installFakeCore, settle, type FakeCore, type Handler } from "../testkit";
import { App } from "./App";
import { connectShellNeighbours, resetShellNeighbours } from "./neighbours";
import { page } from "./shellActions";
import { preferReducedMotion } from "./testing";

const dialogs: Array<{ onClose: () => void; onSignedIn?: () => void }> = [];
vi.mock("../auth/SignInDialog", () => ({
  SignInDialog: (props: { onClose: () => void; onSignedIn?: () => void }) => {
    dialogs.push(props);
    return <div className="auth-dialog-stub" />;
  },
}));
preferReducedMotion();

const pristine = useApp.getState();
const vault = { path: "/vaults/notes", name: "notes", epoch: 2 };
let core: FakeCore;
let initAuth: ReturnType<typeof vi.fn>;

const homeCommands: Record<string, Handler> = { get_recent_vaults: [], peek_vault_config: null };

function start(handlers: Record<string, Handler>) {
  core = installFakeCore({ ...homeCommands, list_children: [], list_note_titles: [], ...handlers });
  return render(<App />);
}

async function startInVault(extra: Record<string, Handler> = {}) {
  start({ get_last_vault: vault, open_vault: vault, ...extra });
  await screen.findByText("No note open");
}

beforeEach(() => {
  useApp.setState(pristine, true);
  initAuth = vi.fn(async () => {});
  useApp.setState({ initAuth } as never);
});
afterEach(() => {
  cleanup();
  core?.uninstall();
  resetShellNeighbours();
  getToasts().forEach((t) => dismissToast(t.id));
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("start-up and the two layouts", () => {
  it("shows Loading… until booting ends, then the home screen without a last vault", async () => {
    start({});
    expect(document.querySelector(".booting")?.textContent).toBe("Loading…");
    core.next("get_last_vault").resolve(null);
    await screen.findByRole("button", { name: "New vault" });
    expect(core.callsOf("open_vault")).toHaveLength(0);
    expect(initAuth).toHaveBeenCalledTimes(1);
    expect(document.querySelector(".app-shell .vault-picker")).not.toBeNull();
  });

  it("shows toasts raised while no vault is open", async () => {
    start({ get_last_vault: null });
    await screen.findByRole("button", { name: "New vault" });
    // raised before the toast stack has loaded: it shows once the stack is there
    act(() => void showToast("That note is in a vault you don't have access to", "error"));
    // the stack's code loads on its own, which a loaded machine can make slow
    await waitFor(
      () => expect(document.querySelector(".toast-viewport")?.textContent).toContain("That note is in a vault you don't have access to"),
      { timeout: 10_000 },
    );
  });

  it("reopens the last vault into the vault layout and follows vault-opened", async () => {
    await startInVault();
    expect(core.callsOf("open_vault")[0].args).toEqual({ path: "/vaults/notes" });
    expect(useApp.getState().vault).toEqual(vault);
    expect(document.querySelector(".app")?.getAttribute("style")).toContain("--sidebar-w: 264px");
    const other = { path: "/vaults/other", name: "other", epoch: 3 };
    act(() => core.emit("vault-opened", other));
    expect(useApp.getState().vault).toEqual(other);
  });
});

describe("files-changed routing", () => {
  function neighbours() {
    const seen = { attachments: [] as string[], bridge: [] as string[], local: [] as unknown[] };
    connectShellNeighbours({
      handleAttachmentChanged: (p) => void seen.attachments.push(p),
      handleFileChanged: (p) => void seen.bridge.push(p),
      handleLocalFilesChanged: (c) => void seen.local.push(c),
    });
    return seen;
  }

  it("sends each entry to its place and refreshes once, 120 ms after the last list", async () => {
    await startInVault();
    const seen = neighbours();
    const refreshTree = vi.fn(async () => {});
    const refreshTitles = vi.fn(async () => {});
    const refreshBacklinks = vi.fn(async () => {});
    useApp.setState({ openNote: { path: "Open.md", id: "n1", title: "Open" }, refreshTree, refreshTitles, refreshBacklinks });
    vi.useFakeTimers();
    act(() =>
      core.emit("files-changed", {
        changes: [
          { path: "attachments/1f2e.png", kind: "tree" },
          { path: "Open.md", kind: "modified" },
          { path: "Other.md", kind: "modified" },
        ],
      }),
    );
    expect(seen).toEqual({
      attachments: ["attachments/1f2e.png"],
      bridge: ["Open.md"],
      local: [[{ path: "Other.md", kind: "modified" }]],
    });
    act(() => vi.advanceTimersByTime(100));
    act(() => core.emit("files-changed", { changes: [{ path: "Third.md", kind: "modified" }] }));
    act(() => core.emit("files-changed", { changes: [] }));
    act(() => vi.advanceTimersByTime(119));
    expect(refreshTree).not.toHaveBeenCalled();
    act(() => vi.advanceTimersByTime(1));
    expect([refreshTree, refreshTitles, refreshBacklinks].map((f) => f.mock.calls.length)).toEqual([1, 1, 1]);
  });

  it("the open note removed shows the banner and reaches no bridge; its return clears the banner", async () => {
    await startInVault();
    const seen = neighbours();
    act(() => useApp.setState({ openNote: { path: "Plan.md", id: "n1", title: "The plan" } }));
    act(() => core.emit("files-changed", { changes: [{ path: "Plan.md", kind: "removed" }] }));
    expect(seen.bridge).toEqual([]);
    expect(document.querySelector(".note-removed-banner")?.textContent).toContain("The plan was deleted on disk.");
    act(() => core.emit("files-changed", { changes: [{ path: "Plan.md", kind: "modified" }] }));
    expect(useApp.getState().noteRemoved).toBe(false);
    expect(seen.bridge).toEqual(["Plan.md"]);
    await waitFor(() => expect(document.querySelector(".note-removed-banner")).toBeNull());
  });

  it("the open note moved by another program re-opens at its new path once sync has followed, without the banner", async () => {
    await startInVault();
    let followed!: () => void;
    const local: unknown[] = [];
    connectShellNeighbours({
      handleLocalFilesChanged: (changes, moves) => {
        local.push([changes, moves]);
        return new Promise<void>((r) => (followed = r));
      },
    });
    const openNoteByPath = vi.fn(async () => {});
    act(() => useApp.setState({ openNote: { path: "Work/Plan.md", id: "n1", title: "The plan" }, openTabs: ["Work/Plan.md"], openNoteByPath }));
    const moves = [{ from: "Work", to: "Done", isDir: true }];
    act(() =>
      core.emit("files-changed", {
        changes: [
          { path: "Done", kind: "tree" },
          { path: "Done/Plan.md", kind: "modified" },
          { path: "Work", kind: "tree" },
          { path: "Work/Plan.md", kind: "removed" },
        ],
        moves,
      }),
    );
    expect(useApp.getState().noteRemoved).toBe(false);
    expect(local).toEqual([[[{ path: "Done", kind: "tree" }, { path: "Done/Plan.md", kind: "modified" }, { path: "Work", kind: "tree" }], moves]]);
    expect(useApp.getState().openTabs).toEqual(["Done/Plan.md"]);
    await settle();
    expect(openNoteByPath).not.toHaveBeenCalled();
    await act(async () => followed());
    await waitFor(() => expect(openNoteByPath).toHaveBeenCalledWith("Done/Plan.md"));
    expect(document.querySelector(".note-removed-banner")).toBeNull();
  });

  it("another note coming back leaves the open note's banner alone", async () => {
    await startInVault();
    neighbours();
    act(() => useApp.setState({ openNote: { path: "Plan.md", id: "n1", title: "Plan" }, noteRemoved: true }));
    act(() => core.emit("files-changed", { changes: [{ path: "Other.md", kind: "modified" }] }));
    expect(useApp.getState().noteRemoved).toBe(true);
  });
});

describe("global keys", () => {
  const press = (key: string, timeStamp: number, init: KeyboardEventInit = {}, target: EventTarget = window) => {
    const e = new KeyboardEvent("keydown", { key, bubbles: true, cancelable: true, ...init });
    Object.defineProperty(e, "timeStamp", { value: timeStamp });
    act(() => void target.dispatchEvent(e));
    return e;
  };

  it.each([
    [400, 1],
    [600, 0],
  ])("R R %i ms apart reloads %i times, after the flush", async (gap, reloads) => {
    await startInVault();
    const order: string[] = [];
    connectShellNeighbours({ flushEgest: async () => void order.push("flush") });
    vi.spyOn(page, "reload").mockImplementation(() => void order.push("reload"));
    press("r", 1000);
    const second = press("r", 1000 + gap);
    await settle();
    expect(order).toEqual(reloads ? ["flush", "reload"] : []);
    expect(second.defaultPrevented).toBe(reloads === 1);
  });

  it("R R typed inside the editor is left to the editor", async () => {
    await startInVault();
    const reload = vi.spyOn(page, "reload").mockImplementation(() => {});
    const editor = document.createElement("div");
    editor.className = "cm-editor";
    const content = document.createElement("div");
    content.setAttribute("contenteditable", "true");
    editor.appendChild(content);
    document.body.appendChild(editor);
    const a = press("r", 1000, {}, content);
    const b = press("r", 1100, {}, content);
    await settle();
    expect(reload).not.toHaveBeenCalled();
    expect([a.defaultPrevented, b.defaultPrevented]).toEqual([false, false]);
    editor.remove();
  });

  it("a failed flush still reloads", async () => {
    await startInVault();
    connectShellNeighbours({ flushEgest: async () => Promise.reject(new Error("disk full")) });
    vi.spyOn(console, "error").mockImplementation(() => {});
    const reload = vi.spyOn(page, "reload").mockImplementation(() => {});
    press("r", 2000, { ctrlKey: true });
    await settle();
    expect(reload).toHaveBeenCalledTimes(1);
    expect(console.error).toHaveBeenCalledWith("flush before reload failed", expect.any(Error));
  });

  it("Mod+N creates an untitled note at the top level and opens it", async () => {
    await startInVault({ create_note: "Untitled 1765800000000.md" });
    vi.spyOn(page, "now").mockReturnValue(1765800000000);
    const openNoteByPath = vi.fn(async () => {});
    useApp.setState({ openNoteByPath });
    const e = press("n", 10, { metaKey: true });
    await settle();
    expect(e.defaultPrevented).toBe(true);
    expect(core.callsOf("create_note").map((c) => c.args)).toEqual([{ parent: "", name: "Untitled 1765800000000", expectedEpoch: null }]);
    expect(openNoteByPath).toHaveBeenCalledWith("Untitled 1765800000000.md");
  });

  it("Mod+N in a frozen root shows the toast and creates nothing", async () => {
    await startInVault({ create_note: "x.md" });
    act(() => useApp.setState({ rootFrozen: true }));
    press("n", 10, { ctrlKey: true });
    await settle();
    expect(core.callsOf("create_note")).toHaveLength(0);
    expect(getToasts().map((t) => [t.text, t.tone])).toEqual([["This vault's root is frozen — create this inside a folder instead.", "error"]]);
  });
});

describe("shared-note links", () => {
  it("opens the first note link of the start-up links and brings the window forward", async () => {
    const openNoteLink = vi.fn(async () => {});
    useApp.setState({ openNoteLink });
    start({
      get_last_vault: null,
      "plugin:window|unminimize": null,
      "plugin:window|show": null,
      "plugin:window|set_focus": () => Promise.reject("the window manager said no"),
      "plugin:deep-link|get_current": ["https://example.com/x", "velkor://note/org-1/doc-2", "velkor://note/org-3/doc-4"] });
    await screen.findByRole("button", { name: "New vault" });
    await waitFor(() => expect(openNoteLink).toHaveBeenCalledTimes(1));
    expect(openNoteLink).toHaveBeenCalledWith("velkor://note/org-1/doc-2");
    const windowCalls = core.calls.map((c) => c.command).filter((c) => c.startsWith("plugin:window"));
    expect(windowCalls).toEqual(["plugin:window|unminimize", "plugin:window|show", "plugin:window|set_focus"]);
    act(() => core.emit("deep-link://new-url", ["velkor://note/org-5/doc-6"]));
    await waitFor(() => expect(openNoteLink).toHaveBeenLastCalledWith("velkor://note/org-5/doc-6"));
  });

  it("ends its subscriptions when the shell goes", async () => {
    const view = start({ get_last_vault: null, "plugin:deep-link|get_current": null });
    await screen.findByRole("button", { name: "New vault" });
    expect(core.listenerCount("deep-link://new-url")).toBe(1);
    expect(core.listenerCount("files-changed")).toBe(1);
    view.unmount();
    expect(["deep-link://new-url", "files-changed", "vault-opened"].map((e) => core.listenerCount(e))).toEqual([0, 0, 0]);
  });
});

describe("banners and the folder prompt", () => {
  it("Close note on the removed banner closes the note's tab", async () => {
    await startInVault();
    const closeTab = vi.fn(async () => {});
    act(() => useApp.setState({ openNote: { path: "Plan.md", id: "n1", title: "Plan" }, noteRemoved: true, closeTab }));
    fireEvent.click(screen.getByRole("button", { name: "Close note" }));
    expect(closeTab).toHaveBeenCalledWith("Plan.md");
  });

  it("the teammate banner names where the copy went and is dismissed", async () => {
    await startInVault();
    act(() => useApp.setState({ noteRemovedByTeammate: ".context/trash/2026/Plan.md" }));
    const banner = document.querySelector(".teammate-removed-banner")!;
    expect(banner.textContent).toBe("A teammate deleted this note. Your copy was moved to .context/trash/2026/Plan.md.Dismiss");
    fireEvent.click(screen.getByRole("button", { name: "Dismiss" }));
    expect(useApp.getState().noteRemovedByTeammate).toBeNull();
  });

  it("a note taken away with the user's access says so, and the notice goes once access brings it back", async () => {
    await startInVault();
    act(() =>
      useApp.setState({
        noteRemovedByTeammate: ".context/trash/2026/Plan.md",
        noteRemovedFor: { docId: "d1", path: "Plan.md", why: "revoked" },
        docIdByPath: {},
      }),
    );
    const banner = () => document.querySelector(".teammate-removed-banner");
    expect(banner()!.textContent).toBe("You no longer have access to this note. Your copy was moved to .context/trash/2026/Plan.md.Dismiss");
    // the registry maps the note at its path again
    act(() => useApp.setState({ docIdByPath: { "Plan.md": "d1" } }));
    await act(() => new Promise((r) => setTimeout(r, 600)));
    expect(banner()).toBeNull();
  });

  it("the sign-in asked for by a shared-note link: signing in clears the prompt, closing also forgets the link", async () => {
    start({ get_last_vault: null });
    await screen.findByRole("button", { name: "New vault" });
    setPendingNoteLink("velkor://note/o1/d1");
    setRequestedOrgId("o1");
    act(() => useApp.setState({ authPrompt: "note-link" }));
    expect(document.querySelector(".auth-dialog-stub")).not.toBeNull();
    act(() => dialogs.at(-1)!.onSignedIn!());
    expect(useApp.getState().authPrompt).toBeNull();
    expect(peekPendingNoteLink()).toBe("velkor://note/o1/d1");
    act(() => useApp.setState({ authPrompt: "note-link" }));
    act(() => dialogs.at(-1)!.onClose());
    expect([useApp.getState().authPrompt, peekPendingNoteLink(), takeRequestedOrgId()]).toEqual([null, null, null]);
  });

  it("the folder prompt disables its controls while an action runs and shows a failure", async () => {
    start({ get_last_vault: null });
    await screen.findByRole("button", { name: "New vault" });
    let fail!: (e: unknown) => void;
    const chooseVaultFolder = vi.fn(() => new Promise<void>((_r, rej) => (fail = rej)));
    act(() =>
      useApp.setState({
        chooseVaultFolder,
        pendingVaultFolder: { orgId: "o1", orgName: "Design", previousOrgId: null, reason: { text: "This vault's folder couldn't be opened: gone", path: "/v/design" }, seedIfEmpty: false },
      } as never),
    );
    expect(document.querySelector(".wf-title")?.textContent).toBe("Set up Design");
    expect(document.querySelector(".wf-notice")?.textContent).toBe("This vault's folder couldn't be opened: gone /v/design");
    fireEvent.click(screen.getByRole("button", { name: "Open a folor…".replace("lor", "lder") }));
    const controls = [...document.querySelectorAll(".vault-folder-prompt button")] as HTMLButtonElement[];
    expect(controls.map((b) => b.disabled)).toEqual([true, true, true]);
    await act(async () => fail(new Error("no folder was picked")));
    expect(document.querySelector(".vault-folder-prompt .error")?.textContent).toBe("no folder was picked");
    expect(controls.map((b) => b.disabled)).toEqual([false, false, false]);
  });
});
