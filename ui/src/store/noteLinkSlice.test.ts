import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { clearPendingNoteLink, peekPendingNoteLink, takeRequestedOrgId } from "./linkMemory";
import { storeTestSetup, vaultAt, type StoreUnderTest } from "./testStore";
import type { Session } from "./types";

const { setup } = storeTestSetup();
beforeEach(() => {
  clearPendingNoteLink();
  takeRequestedOrgId();
});
afterEach(() => {
  vi.useRealTimers();
});

const LINK = "velkor://note/org-1/doc-1";
const session = (activeOrganizationId: string | null): Session => ({
  user: { id: "u", name: "U", email: "u@x", image: null },
  activeOrganizationId,
});
const meta = (path: string) => ({ id: "id", path, title: "Shared", mtime: 0, sha256: "", frontmatter: null, tags: [] });
const texts = (s: StoreUnderTest) => s.services.toasts.map((t) => `${t.tone}: ${t.text}`);

function signedIn(s: StoreUnderTest, active: string | null = "org-1") {
  s.store.setState({
    vault: vaultAt(1),
    authStatus: "signed-in",
    session: session(active),
    organizations: [{ id: "org-1", name: "Design" }],
  });
}

describe("openNoteLink signed out or not yet known", () => {
  it("signed out: remembers the link and its organisation, asks for the sign-in and says why", async () => {
    const s = setup();
    s.store.setState({ authStatus: "signed-out" });
    await s.state().openNoteLink(LINK);
    expect(peekPendingNoteLink()).toBe(LINK);
    expect(takeRequestedOrgId()).toBe("org-1");
    expect(s.state().authPrompt).toBe("note-link");
    expect(texts(s)).toEqual(["neutral: Sign in to open this shared note — it will open right after you sign in"]);
  });

  it("status unknown: remembers the link silently", async () => {
    const s = setup();
    await s.state().openNoteLink(LINK);
    expect(peekPendingNoteLink()).toBe(LINK);
    expect([s.state().authPrompt, s.services.toasts]).toEqual([null, []]);
  });

  it("ignores a URL that is not a shared-note link", async () => {
    const s = setup();
    s.store.setState({ authStatus: "signed-out" });
    await s.state().openNoteLink("https://example.com/somewhere");
    expect([peekPendingNoteLink(), s.state().authPrompt, s.services.toasts]).toEqual([null, null, []]);
  });
});

describe("openNoteLink signed in", () => {
  it("opens the note once the registry knows its path", async () => {
    const s = setup({ get_note_meta: meta("shared/n.md"), get_backlinks: [] });
    signedIn(s);
    s.services.docPaths.set("doc-1", "shared/n.md");
    await s.state().openNoteLink(LINK);
    expect(s.state().openNote?.path).toBe("shared/n.md");
    expect(s.services.toasts).toEqual([]);
  });

  it("refreshes the organisations once for an unknown one, then refuses it", async () => {
    const s = setup();
    signedIn(s);
    const refresh = vi.fn(async () => {});
    s.store.setState({ refreshVault: refresh, organizations: [] });
    await s.state().openNoteLink(LINK);
    expect(refresh).toHaveBeenCalledOnce();
    expect(texts(s)).toEqual(["error: That note is in a vault you don't have access to"]);
  });

  it("switches to the link's organisation, and waits for a folder when the switch needs one", async () => {
    const s = setup();
    signedIn(s, "org-other");
    const switchTo = vi.fn(async () => {
      s.store.setState({
        pendingVaultFolder: { orgId: "org-1", orgName: "Design", previousOrgId: "org-other", reason: null, seedIfEmpty: false },
      });
    });
    s.store.setState({ setActiveOrganization: switchTo });
    await s.state().openNoteLink(LINK);
    expect(switchTo).toHaveBeenCalledWith("org-1");
    expect(peekPendingNoteLink()).toBe(LINK);
    expect(texts(s)).toEqual(["neutral: Choose a folder for “Design” — the shared note will open once it's set"]);
  });

  it("after a second says it is syncing, removes that toast when the wait ends, and names a reachability failure", async () => {
    vi.useFakeTimers();
    const s = setup();
    signedIn(s);
    s.store.setState({ syncEnabled: true, syncStatus: "connecting" });
    const opening = s.state().openNoteLink(LINK);
    await vi.advanceTimersByTimeAsync(900);
    expect(s.services.toasts).toEqual([]);
    await vi.advanceTimersByTimeAsync(200);
    expect(texts(s)).toEqual(["neutral: Opening shared note — syncing “Design”…"]);
    await vi.advanceTimersByTimeAsync(20_000);
    await opening;
    expect(s.services.dismissed).toEqual([s.services.toasts[0]!.id]);
    expect(texts(s)[1]).toBe(
      "error: Couldn't reach the server to fetch that note — check your connection and open the link again",
    );
  });

  it("a quick wait shows no syncing toast; a path that never comes while synced says access may be missing", async () => {
    vi.useFakeTimers();
    const s = setup({ get_note_meta: meta("n.md"), get_backlinks: [] });
    signedIn(s);
    setTimeout(() => s.services.docPaths.set("doc-1", "n.md"), 600);
    const quick = s.state().openNoteLink(LINK);
    await vi.advanceTimersByTimeAsync(1_500);
    await quick;
    expect([s.services.toasts, s.state().openNote?.path]).toEqual([[], "n.md"]);

    s.services.docPaths.clear();
    s.store.setState({ syncEnabled: true, syncStatus: "synced" });
    const failing = s.state().openNoteLink(LINK);
    await vi.advanceTimersByTimeAsync(21_000);
    await failing;
    expect(texts(s).at(-1)).toBe("error: Couldn't open that note — you may not have access to it");
  });
});
