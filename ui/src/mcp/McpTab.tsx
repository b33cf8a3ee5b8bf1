// The MCP tab: the AI-tool panel, the endpoint, and the access tokens with
// how active each connection into the vault is.
import { useCallback, useEffect, useRef, useState } from "react";
import { useCopyMark } from "../components";
import { errorText } from "../server";
import { useApp } from "../store";
import { AiToolPanel } from "./AiToolPanel";
import { useClock } from "../components/useClock";
import { useEvery, useMounted } from "./hooks";
import { programMcpApi, type McpApi } from "./mcpApi";
import { clientLabel, FALLBACK_TOKEN_NAME, isRecentlyActive, lastActiveLabel, REFRESH_MS } from "./mcpLabels";
import { MCP_SERVER_NAMES } from "./mcpNames";
import { readAccessToken, readCaptureToken, readTool, tokenOf, type AccessToken, type McpTool } from "./mcpRecords";
import { endpointError, mcpEndpoint, tokenError } from "./pasteSafety";
import type { VaultPanelProps } from "../vaultSettings/vaultPanels";
import "./mcp.css";

export const NO_ACTIVE_VAULT = "MCP needs an active vault — create or switch to one first.";

// The two-line example for Claude Code; null when the address or the token
// holds a character that could break out of the command line.
export function tokenExample(endpoint: string, token: string): { text: string } | { error: string } {
  const error = endpointError(endpoint) ?? tokenError(token);
  if (error) return { error };
  return {
    text: `claude mcp add --transport http -s user ${MCP_SERVER_NAMES.full} ${endpoint} \\\n  --header "Authorization: Bearer ${token}"`,
  };
}

const TOOL_BADGE: Record<string, string> = { read: "read", destructive: "delete" };

export interface McpTabProps extends Partial<VaultPanelProps> {
  api?: McpApi;
}

export function McpTab({ api = programMcpApi() }: McpTabProps) {
  const orgId = useApp((s) => s.session?.activeOrganizationId ?? null);
  const serverUrl = useApp((s) => s.serverUrl);
  const [tokens, setTokens] = useState<AccessToken[] | null>(null);
  const [tools, setTools] = useState<McpTool[]>([]);
  const [captureFolder, setCaptureFolder] = useState<{ id: string; path: string } | null>(null);
  const [name, setName] = useState("");
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [created, setCreated] = useState<{ name: string; token: string } | null>(null);
  const [openRow, setOpenRow] = useState<string | null>(null);
  const { copied, copy } = useCopyMark();
  const mounted = useMounted();
  const now = useClock(REFRESH_MS, orgId !== null);
  const apiRef = useRef(api);
  apiRef.current = api;
  // A list asked for before the latest change (or for another vault) is
  // stale when it answers: it would bring back a revoked token.
  const generation = useRef(0);
  const orgRef = useRef(orgId);
  orgRef.current = orgId;

  const loadConnections = useCallback(async () => {
    const asked = generation.current;
    const forOrg = orgRef.current;
    try {
      const answer = await apiRef.current.listMcpConnections();
      if (!mounted() || asked !== generation.current || forOrg !== orgRef.current) return;
      setTokens(answer.tokens.map(readAccessToken));
      setTools(answer.tools.map(readTool));
    } catch {
      // the last list stays; the first failure ends "Loading…"
      if (mounted() && forOrg === orgRef.current) setTokens((t) => t ?? []);
    }
  }, [mounted]);

  useEffect(() => {
    generation.current += 1;
    setTokens(null);
    setTools([]);
    setCreated(null);
    setCaptureFolder(null);
    if (orgId === null) return;
    void loadConnections();
    const forOrg = orgId;
    apiRef.current.listCaptureTokens().then(
      (list) => {
        if (!mounted() || forOrg !== orgRef.current) return;
        const first = list.map(readCaptureToken).find((t) => t.folderPath !== null);
        setCaptureFolder(first ? { id: first.folderId, path: first.folderPath! } : null);
      },
      () => {},
    );
  }, [orgId, loadConnections, mounted]);
  useEvery(REFRESH_MS, () => void loadConnections(), orgId !== null);

  if (orgId === null) return <p className="muted">{NO_ACTIVE_VAULT}</p>;

  const endpoint = mcpEndpoint(serverUrl);

  const create = async () => {
    if (busy) return;
    setBusy(true);
    setError(null);
    try {
      const answer = await apiRef.current.createMcpToken(name.trim() || FALLBACK_TOKEN_NAME);
      const token = tokenOf(answer);
      if (!mounted()) return;
      generation.current += 1;
      const { token: _whole, ...record } = answer as Record<string, unknown>;
      const row = readAccessToken(record);
      setCreated({ name: row.name, token });
      setTokens((list) => [row, ...(list ?? []).filter((t) => t.id !== row.id)]);
      setName("");
    } catch (e) {
      if (mounted()) setError(errorText(e));
    } finally {
      if (mounted()) setBusy(false);
    }
  };

  const revoke = async (id: string) => {
    if (busy) return;
    setBusy(true);
    setError(null);
    try {
      await apiRef.current.revokeMcpToken(id);
      if (!mounted()) return;
      generation.current += 1;
      setTokens((list) => (list ?? []).filter((t) => t.id !== id));
    } catch (e) {
      if (mounted()) setError(errorText(e));
    } finally {
      if (mounted()) setBusy(false);
    }
  };

  const copyButton = (key: string, text: string) => (
    <button type="button" className="mcp-copy" onClick={() => void copy(key, text)}>
      {copied === key ? "Copied ✓" : "Copy"}
    </button>
  );
  const example = created ? tokenExample(endpoint, created.token) : null;
  const toolCount = tools.length;

  return (
    <div className="mcp-tab">
      <AiToolPanel serverUrl={serverUrl} captureFolder={captureFolder} api={api} />
      <div className="menu-sep" />
      <p className="muted">
        Connect any other MCP-compatible AI client to this vault. With a full-access token it gets the same access you do —
        read, search, create, edit and delete notes and folders.
      </p>
      <div className="subhead">Endpoint URL</div>
      <div className="join-code-row">
        <code className="mcp-snippet mcp-endpoint">{endpoint}</code>
        {copyButton("endpoint", endpoint)}
      </div>

      <div className="subhead">Access tokens</div>
      <p className="muted">
        A token authenticates the client and scopes it to you in this vault. Add it as an <code>Authorization: Bearer</code>{" "}
        header. Revoke any time.
      </p>
      <div className="row mcp-create">
        <input
          type="text"
          value={name}
          placeholder="Token name, e.g. Claude Desktop"
          aria-label="Token name"
          onChange={(e) => setName(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === "Enter") void create();
          }}
        />
        <button type="button" className="primary" disabled={busy} onClick={() => void create()}>
          Create token
        </button>
      </div>
      {error && <div className="auth-error">{error}</div>}

      {created && (
        <div className="mcp-new-token">
          <div className="subhead">Copy your token now — it won't be shown again</div>
          <div className="join-code-row">
            <code className="mcp-snippet mcp-token">{created.token}</code>
            {copyButton("token", created.token)}
          </div>
          <p className="muted">Example — add it to Claude Code:</p>
          {example && "text" in example ? (
            <div className="join-code-row">
              <pre className="mcp-snippet mcp-example">{example.text}</pre>
              {copyButton("example", example.text)}
            </div>
          ) : (
            <div className="auth-error">{example?.error}</div>
          )}
          <button type="button" onClick={() => setCreated(null)}>
            Done
          </button>
        </div>
      )}

      <div className="subhead">Connections</div>
      <p className="muted">
        Every token is a connection into this vault. Each reaches the same{toolCount ? ` ${toolCount}` : ""} tools, gated by
        your access — expand one to see them, how active it is, and how much it's been used.
      </p>
      {tokens === null ? (
        <p className="muted">Loading…</p>
      ) : tokens.length === 0 ? (
        <p className="muted">No connections yet.</p>
      ) : (
        <ul className="mcp-conn-list mcp-tokens">
          {tokens.map((t) => {
            const active = isRecentlyActive(t.lastUsedAt, now);
            const open = openRow === t.id;
            return (
              <li key={t.id} className="mcp-conn mcp-token-row" data-token-id={t.id}>
                <div className="mcp-conn-head">
                  <span className={`mcp-dot ${active ? "on" : "off"}`} aria-hidden="true" />
                  <span className={`mcp-status ${active ? "on" : "off"}`}>{active ? "Connected" : "Disconnected"}</span>
                  <div className="mcp-conn-main">
                    <div className="mcp-conn-title">
                      {t.name}
                      {t.scope === "inbox" && <span className="mcp-badge">Process captures</span>}
                    </div>
                    <div className="mcp-conn-sub muted">
                      {clientLabel(t.lastClient)} · {t.tokenPrefix} · {t.useCount}
                      {t.useCount === 1 ? " call" : " calls"} ·{" "}
                      {t.lastUsedAt ? `last active ${lastActiveLabel(t.lastUsedAt, now)}` : "never used"}
                    </div>
                  </div>
                  <button type="button" className="link-btn" aria-expanded={open} onClick={() => setOpenRow(open ? null : t.id)}>
                    {open ? "Hide tools" : `Tools · ${toolCount}`}
                  </button>
                  <button type="button" className="link-btn danger" disabled={busy} onClick={() => void revoke(t.id)}>
                    Revoke
                  </button>
                </div>
                {open && (
                  <ul className="mcp-tools">
                    {tools.map((tool) => (
                      <li key={tool.name} title={tool.description}>
                        {tool.name} <span className="mcp-badge">{TOOL_BADGE[tool.access] ?? "write"}</span>
                      </li>
                    ))}
                  </ul>
                )}
              </li>
            );
          })}
        </ul>
      )}
    </div>
  );
}
