// @vitest-environment node
// The MCP and Web capture screens against the team-server double: what the
// screens do reaches the server, and what an AI client or the browser
// extension does there shows up in the screens. The double loads only in
// Node's own environment, so the page is put in place by the test kit.
import "../testkit/pageInNode";
import { act, cleanup, fireEvent, render, within } from "@testing-library/react";
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { ServerClient } from "../server";
import { doubleInstalled, startDouble, type RunningDouble } from "../server/testDouble";
import { initialFields, useApp } from "../store";
import { installFakeCore, settle, type FakeCore } from "../testkit";
import { AiToolPanel } from "./AiToolPanel";
import { CaptureTab } from "./CaptureTab";
import { McpTab } from "./McpTab";

// Node's fetch (the page in Node keeps it)
const nodeFetch = globalThis.fetch.bind(globalThis);
const screen = () => within(document.body);
let srv: RunningDouble;
let client: ServerClient;
let core: FakeCore;
let userId: string;
let orgId: string;
let vaultId: string;
const fresh = useApp.getState();

// Answers come over the network: wait for the screen rather than counting awaits.
async function until<T>(probe: () => T | null | undefined | false, what: string, ms = 5000): Promise<T> {
  const end = Date.now() + ms;
  for (;;) {
    const v = await act(async () => {
      await new Promise((r) => setTimeout(r, 20));
      return probe();
    });
    if (v) return v;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
  }
}
// the 20 s reloads, without waiting for them
const reload = () =>
  act(async () => {
    vi.advanceTimersByTime(20_000);
    await settle();
  });

describe.skipIf(!doubleInstalled)("the MCP screens against the double", { timeout: 20_000 }, () => {
  beforeAll(async () => {
    srv = await startDouble();
    const { state } = srv;
    const user = await state.createUser({ name: "Ada", email: "ada@example.test", password: "correct horse battery" });
    userId = user.id;
    const org = state.createOrganization(userId, { name: "Team", slug: "team" });
    orgId = org.id;
    const vault = state.createVault(orgId, { name: "Team Notes" });
    vaultId = vault.id;
    state.createFolder(vault, { name: "Inbox", path: "Inbox" }, userId);
    const { token } = state.createSession(userId);
    for (const session of state.sessions.values()) if (session.userId === userId) session.activeOrganizationId = orgId;
    client = new ServerClient({ baseUrl: srv.url, token, fetchImpl: nodeFetch });
  });
  afterAll(async () => {
    await srv?.stop();
  });
  beforeEach(() => {
    vi.useFakeTimers({ toFake: ["setInterval", "clearInterval"] });
    core = installFakeCore({ detect_ai_clis: [], "plugin:clipboard-manager|write_text": null });
    act(() =>
      useApp.setState({
        serverUrl: srv.url,
        session: { user: { id: userId, name: "Ada", email: "ada@example.test", image: null }, activeOrganizationId: orgId },
        members: [{ id: "m", userId, role: "owner", user: { name: "Ada", email: "ada@example.test" } }] as never,
      }),
    );
  });
  afterEach(() => {
    cleanup();
    core.uninstall();
    vi.useRealTimers();
    act(() => useApp.setState({ ...fresh, ...initialFields("") }, true));
  });

  it("a token made in the tab is used by a client, shows as connected, and is gone from the server once revoked", async () => {
    render(<McpTab api={client} />);
    await until(() => screen().queryByText("No connections yet."), "the empty list");
    fireEvent.change(screen().getByPlaceholderText("Token name, e.g. Claude Desktop"), { target: { value: "Laptop" } });
    fireEvent.click(screen().getByRole("button", { name: "Create token" }));
    const token = await until(() => document.querySelector(".mcp-token")?.textContent, "the new token");
    expect(token.startsWith("cvm_")).toBe(true);

    expect(srv.state.useMcpToken(token, "claude-code/1.0.3")).toBe(true);
    await reload();
    const row = await until(
      () => [...document.querySelectorAll("[data-token-id]")].find((r) => r.textContent!.includes("1 call")) as HTMLElement | undefined,
      "the used token",
    );
    expect(within(row).getByText("Connected")).toBeTruthy();
    expect(row.textContent).toContain("Claude Code · cvm_");
    expect(within(row).getByRole("button", { name: "Tools · 9" })).toBeTruthy();

    fireEvent.click(within(row).getByRole("button", { name: "Revoke" }));
    await until(() => screen().queryByText("No connections yet."), "the list without it");
    expect(srv.state.useMcpToken(token, "claude-code/1.0.3")).toBe(false);
  });

  it("removing a tool's entry revokes the browser grant its sign-in here made, and leaves another computer's same-named grant and another tool's", async () => {
    srv.state.addOAuthGrant(userId, { clientName: "Claude Code (corvelle)", redirectHost: "elsewhere" });
    srv.state.addOAuthGrant(userId, { clientName: "Gemini CLI corvelle" });
    core.handle("detect_ai_clis", [{ kind: "claude", path: "/bin/claude", version: "2.0", connected: { full: true, captures: false }, note: null }]);
    core.handle("remove_ai_cli", { ok: true, stdoutTail: "", stderrTail: "", nextStep: null });
    // the tool signs in through the browser while it is being connected
    core.handle("connect_ai_cli", () => {
      srv.state.addOAuthGrant(userId, { clientName: "Claude Code (corvelle)", redirectHost: "localhost" });
      return { ok: true, stdoutTail: "", stderrTail: "", nextStep: null };
    });
    render(<AiToolPanel serverUrl={srv.url} captureFolder={null} api={client} />);
    await until(() => screen().queryByText("Gemini CLI corvelle", { exact: false }), "the seeded grants");
    fireEvent.click(screen().getAllByRole("button", { name: "Reconnect" })[0]!);
    await until(() => screen().queryByText("localhost", { exact: false }), "the grant this sign-in made");
    fireEvent.click(screen().getByRole("button", { name: "Remove" }));
    await until(() => screen().queryByText("Removed corvelle from Claude Code and revoked its access."), "the message");
    expect((await client.listMcpOAuthGrants()).map((g) => [g.clientName, g.redirectHost])).toEqual([
      ["Claude Code (corvelle)", "elsewhere"],
      ["Gemini CLI corvelle", null],
    ]);
  });

  it("a pairing code redeemed by the extension becomes a paired browser that the tab revokes", async () => {
    render(<CaptureTab api={client} vaultIdOf={() => vaultId} />);
    await until(() => (screen().queryByRole("combobox", { name: "Capture folder" }) as HTMLSelectElement | null)?.value, "the folders");
    expect(screen().getByText("Only you can see this folder")).toBeTruthy();
    fireEvent.click(screen().getByRole("button", { name: "Get pairing code" }));
    const code = await until(() => document.querySelector(".capture-code code")?.textContent, "the code");
    expect(document.querySelector(".capture-code p")!.textContent).toMatch(/^Saves into Inbox · expires in (10:00|9:\d\d) · works once$/);

    expect(srv.state.redeemPairingCode(code, "Chrome on Linux")).not.toBeNull();
    await reload();
    const row = await until(() => screen().queryByText("Chrome on Linux")?.closest(".mcp-conn") as HTMLElement | undefined, "the paired browser");
    expect(row.textContent).toContain("Inbox · never used");
    fireEvent.click(within(row).getByRole("button", { name: "Revoke" }));
    await until(() => !screen().queryByText("Chrome on Linux"), "the row gone");
    expect(await client.listCaptureTokens()).toEqual([]);
  });
});
