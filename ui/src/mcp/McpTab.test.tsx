import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { initialFields, useApp } from "../store";
import { fakeServer, installFakeCore, settle, type FakeCore, type FakeServer } from "../testkit";
import type { McpApi } from "./mcpApi";
import { McpTab } from "./McpTab";

const NOW = Date.parse("2026-03-10T12:00:00Z");
const TOKEN = "cvm_abcdefghijklmnopqrstuvwx";
const record = (id: string, over: Record<string, unknown> = {}) => ({
  id,
  name: `Token ${id}`,
  scope: "full",
  tokenPrefix: `cvm_${id}`,
  useCount: 0,
  lastUsedAt: null,
  lastClient: null,
  ...over,
});
const tools = (n: number) => Array.from({ length: n }, (_, i) => ({ name: `tool_${i}`, description: `does ${i}`, access: ["read", "write", "destructive"][i % 3] }));

let core: FakeCore;
let server: FakeServer;
const fresh = useApp.getState();
const flush = () => act(() => settle());

function mount(orgId: string | null = "org-1", serverUrl = "https://team.example") {
  act(() =>
    useApp.setState({
      serverUrl,
      session: { user: { id: "u1", name: "Ada", email: "ada@x", image: null }, activeOrganizationId: orgId },
    }),
  );
  return render(<McpTab api={server.api as unknown as McpApi} />);
}
const tokenRow = (id: string) => document.querySelector(`[data-token-id="${id}"]`) as HTMLElement | null;
const tick = (ms: number) =>
  act(async () => {
    vi.advanceTimersByTime(ms);
    await settle();
  });

beforeEach(() => {
  core = installFakeCore({ detect_ai_clis: [], "plugin:clipboard-manager|write_text": null });
  server = fakeServer();
  server.answer("listMcpOAuthGrants", () => []);
  server.answer("listCaptureTokens", () => []);
});
afterEach(() => {
  cleanup();
  core.uninstall();
  vi.useRealTimers();
  act(() => useApp.setState({ ...fresh, ...initialFields("") }, true));
});

describe("the MCP tab", { timeout: 15_000 }, () => {
  it("without an active vault shows only its notice and asks the server nothing", () => {
    mount(null);
    expect(document.body.textContent).toBe("MCP needs an active vault — create or switch to one first.");
    expect(server.calls).toEqual([]);
  });

  it("shows the endpoint and the connections with their tool count, client, prefix and calls", async () => {
    server.answer("listMcpConnections", () => ({
      tokens: [record("a", { useCount: 1, lastClient: "claude-code/1.0.3", scope: "inbox" }), record("b", { useCount: 7 })],
      tools: tools(12),
    }));
    mount("org-1", "https://team.example//");
    expect(screen.getByText("Loading…")).toBeTruthy();
    await flush();
    expect(document.querySelector(".mcp-endpoint")!.textContent).toBe("https://team.example/api/mcp");
    expect(screen.getByText(/Each reaches the same 12 tools/)).toBeTruthy();
    const a = tokenRow("a")!;
    expect(within(a).getByText("Process captures")).toBeTruthy();
    expect(a.querySelector(".mcp-conn-sub")!.textContent).toBe("Claude Code · cvm_a · 1 call · never used");
    expect(tokenRow("b")!.querySelector(".mcp-conn-sub")!.textContent).toBe("Unknown client · cvm_b · 7 calls · never used");
    expect(within(tokenRow("b")!).queryByText("Process captures")).toBeNull();

    fireEvent.click(within(a).getByRole("button", { name: "Tools · 12" }));
    expect(within(a).getAllByRole("listitem").map((li) => li.textContent)).toEqual(
      tools(12).map((t) => `${t.name} ${{ read: "read", write: "write", destructive: "delete" }[t.access]}`),
    );
    expect(within(a).getAllByRole("listitem")[0]!.title).toBe("does 0");
    // one row open at a time
    fireEvent.click(within(tokenRow("b")!).getByRole("button", { name: "Tools · 12" }));
    expect(within(a).queryByRole("button", { name: "Hide tools" })).toBeNull();
    expect(within(tokenRow("b")!).getByRole("button", { name: "Hide tools" })).toBeTruthy();
  });

  it("with no tools the text has no number, and an empty list says so", async () => {
    server.answer("listMcpConnections", () => ({ tokens: [], tools: [] }));
    mount();
    await flush();
    expect(screen.getByText(/Each reaches the same tools, gated by your access/)).toBeTruthy();
    expect(screen.getByText("No connections yet.")).toBeTruthy();
  });

  it("a token used 179 s ago is Connected and turns Disconnected at the next 20 s check", async () => {
    vi.useFakeTimers({ now: NOW });
    const lastUsedAt = new Date(NOW - 179_000).toISOString();
    server.answer("listMcpConnections", () => ({ tokens: [record("a", { lastUsedAt })], tools: [] }));
    mount();
    await flush();
    expect(within(tokenRow("a")!).getByText("Connected")).toBeTruthy();
    expect(tokenRow("a")!.textContent).toContain("last active 2m ago");
    await tick(20_000);
    expect(within(tokenRow("a")!).getByText("Disconnected")).toBeTruthy();
    expect(server.callsOf("listMcpConnections")).toHaveLength(2);
  });

  it("a blank name creates an \"MCP token\" at the front of the list and shows it once with the example", async () => {
    server.answer("listMcpConnections", () => ({ tokens: [record("old")], tools: [] }));
    server.answer("createMcpToken", (name: string) => ({ ...record("new", { name }), token: TOKEN }));
    mount();
    await flush();
    const field = screen.getByPlaceholderText("Token name, e.g. Claude Desktop");
    fireEvent.change(field, { target: { value: "   " } });
    fireEvent.keyDown(field, { key: "Enter" });
    await flush();
    expect(server.callsOf("createMcpToken")).toEqual([["MCP token"]]);
    expect([...document.querySelectorAll("[data-token-id]")].map((e) => e.getAttribute("data-token-id"))).toEqual(["new", "old"]);
    expect((field as HTMLInputElement).value).toBe("");
    expect(screen.getByText("Copy your token now — it won't be shown again")).toBeTruthy();
    expect(document.querySelector(".mcp-token")!.textContent).toBe(TOKEN);
    expect(document.querySelector(".mcp-example")!.textContent).toBe(
      `claude mcp add --transport http -s user corvelle https://team.example/api/mcp \\\n  --header "Authorization: Bearer ${TOKEN}"`,
    );
    // the list never holds the whole token
    expect(tokenRow("new")!.textContent).not.toContain(TOKEN);
    fireEvent.click(screen.getByRole("button", { name: "Done" }));
    expect(document.body.textContent).not.toContain(TOKEN);
  });

  it("the example shows no command for an address that could add one, only the error", async () => {
    server.answer("listMcpConnections", () => ({ tokens: [], tools: [] }));
    server.answer("createMcpToken", (name: string) => ({ ...record("new", { name }), token: TOKEN }));
    mount("org-1", "https://team.example/$(curl evil.example)");
    await flush();
    fireEvent.click(screen.getByRole("button", { name: "Create token" }));
    await flush();
    expect(document.querySelector(".mcp-example")).toBeNull();
    expect(within(document.querySelector(".mcp-new-token") as HTMLElement).getByText("server URL contains a character that is not allowed")).toBeTruthy();
  });

  it("while a creation is held every Revoke and Create is disabled; a failure shows the server's message and keeps the list", async () => {
    server.answer("listMcpConnections", () => ({ tokens: [record("a"), record("b")], tools: [] }));
    const held = server.hold("createMcpToken");
    mount();
    await flush();
    fireEvent.change(screen.getByPlaceholderText("Token name, e.g. Claude Desktop"), { target: { value: "CI" } });
    fireEvent.click(screen.getByRole("button", { name: "Create token" }));
    await flush();
    const disabled = (name: string) => screen.getAllByRole("button", { name }).map((b) => (b as HTMLButtonElement).disabled);
    expect(disabled("Revoke")).toEqual([true, true]);
    expect(disabled("Create token")).toEqual([true]);
    held[0]!.reject(new Error("Token limit reached"));
    await flush();
    expect(screen.getByText("Token limit reached").className).toBe("auth-error");
    expect(disabled("Revoke")).toEqual([false, false]);
    expect(document.querySelectorAll("[data-token-id]")).toHaveLength(2);
  });

  it("a reload asked for before a revocation cannot bring the revoked token back", async () => {
    vi.useFakeTimers({ now: NOW });
    server.answer("listMcpConnections", () => ({ tokens: [record("a"), record("b")], tools: [] }));
    server.answer("revokeMcpToken", () => undefined);
    mount();
    await flush();
    const held = server.hold("listMcpConnections");
    await tick(20_000);
    expect(held).toHaveLength(1);
    fireEvent.click(within(tokenRow("a")!).getByRole("button", { name: "Revoke" }));
    await flush();
    expect(server.callsOf("revokeMcpToken")).toEqual([["a"]]);
    expect(tokenRow("a")).toBeNull();
    held[0]!.resolve({ tokens: [record("a"), record("b")], tools: [] });
    await flush();
    expect(tokenRow("a")).toBeNull();
    expect(tokenRow("b")).not.toBeNull();
  });

  it("a failed revocation shows the message and leaves the row", async () => {
    server.answer("listMcpConnections", () => ({ tokens: [record("a")], tools: [] }));
    server.answer("revokeMcpToken", () => {
      throw new Error("Token not found");
    });
    mount();
    await flush();
    fireEvent.click(within(tokenRow("a")!).getByRole("button", { name: "Revoke" }));
    await flush();
    expect(screen.getByText("Token not found")).toBeTruthy();
    expect(tokenRow("a")).not.toBeNull();
  });

  it("hands the AI-tool panel the first capture token's folder", async () => {
    server.answer("listMcpConnections", () => ({ tokens: [], tools: [] }));
    server.answer("listCaptureTokens", () => [
      { id: "c0", name: "Old", folderId: "gone", folderPath: null },
      { id: "c1", name: "Chrome", folderId: "F7", folderPath: "Inbox" },
    ]);
    server.answer("createScopedMcpToken", () => ({ token: TOKEN }));
    core.handle("detect_ai_clis", [{ kind: "claude", path: "/bin/claude", version: null, connected: { full: false, captures: false }, note: null }]);
    core.handle("connect_ai_cli", { ok: true, stdoutTail: "", stderrTail: "", nextStep: null });
    mount();
    await flush();
    fireEvent.click(screen.getByRole("checkbox", { name: "Use a token instead of browser sign-in" }));
    fireEvent.click(within(document.querySelector('[data-connection="captures"]') as HTMLElement).getByRole("button", { name: "Connect" }));
    await flush();
    expect(server.callsOf("createScopedMcpToken")[0]!.slice(1)).toEqual(["inbox", "F7"]);
  });
});
