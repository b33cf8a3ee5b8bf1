// The AI command-line tools: which are installed and connected, one-click
// connect and remove of their two MCP entries, the apps signed in through
// the browser, and command lines for a manual setup.
import { useCallback, useEffect, useRef, useState } from "react";
import { cancelAiCliLogin, connectAiCli, detectAiClis, locateAiCli, removeAiCli } from "../commands";
import type { CliKind, ConnectMode, Connection } from "../commands";
import { AsyncButton, ICONS, useCopyMark } from "../components";
import { errorText } from "../server";
import {
  connectMessage,
  manualCommands,
  osLabel,
  removeMessage,
  tokenName,
  toolConnectionState,
  type CliStatus,
  type OAuthGrant,
  type PanelMessage,
  type StepResult,
} from "./aiToolRules";
import { useEvery, useMounted } from "./hooks";
import { programMcpApi, type McpApi } from "./mcpApi";
import { REFRESH_MS } from "./mcpLabels";
import { CONNECTIONS, MCP_SERVER_NAMES, TOOL_GUIDE_LINKS, TOOL_LABELS, TOOL_ORDER } from "./mcpNames";
import { readGrant, tokenOf } from "./mcpRecords";
import { mcpEndpoint } from "./pasteSafety";
import { loadToolRecord, ownGrants, saveToolRecord } from "./toolDevice";

export interface AiToolPanelProps {
  serverUrl: string;
  captureFolder: { id: string; path: string } | null;
  api?: McpApi;
}

const NO_FOLDER = "Pick a capture folder in Web capture first.";

export function AiToolPanel({ serverUrl, captureFolder, api = programMcpApi() }: AiToolPanelProps) {
  const [statuses, setStatuses] = useState<CliStatus[] | null>(null);
  const [detectError, setDetectError] = useState<string | null>(null);
  const [grants, setGrants] = useState<OAuthGrant[]>([]);
  const [useToken, setUseToken] = useState(false);
  const [manualOpen, setManualOpen] = useState(false);
  const [busy, setBusy] = useState<string | null>(null);
  const [message, setMessage] = useState<PanelMessage | null>(null);
  const [manualTool, setManualTool] = useState<CliKind>("claude");
  const [manualToken, setManualToken] = useState<string | null>(null);
  const { copied, copy } = useCopyMark();
  const mounted = useMounted();
  // the grants the last load gave, for a removal that revokes them
  const grantsRef = useRef<OAuthGrant[]>([]);
  const busyRef = useRef<string | null>(null);
  const apiRef = useRef(api);
  apiRef.current = api;

  const detect = useCallback(async () => {
    try {
      const found = (await detectAiClis()) as CliStatus[];
      if (!mounted()) return;
      setStatuses(Array.isArray(found) ? found : []);
      setDetectError(null);
    } catch (e) {
      if (!mounted()) return;
      setDetectError(errorText(e));
      setStatuses([]);
    }
  }, [mounted]);

  const loadGrants = useCallback(async () => {
    try {
      const list = (await apiRef.current.listMcpOAuthGrants()).map(readGrant);
      if (!mounted()) return;
      grantsRef.current = list;
      setGrants(list);
    } catch {
      // the old list stays
    }
  }, [mounted]);

  useEffect(() => {
    void detect();
    void loadGrants();
  }, [detect, loadGrants]);
  useEvery(REFRESH_MS, () => void loadGrants());

  const mint = async (kind: CliKind, connection: Connection): Promise<{ id: string | null; token: string }> => {
    const name = tokenName(kind, connection, osLabel(globalThis.navigator?.userAgent ?? ""));
    const answer =
      connection === "captures"
        ? await apiRef.current.createScopedMcpToken(name, "inbox", captureFolder?.id ?? null)
        : await apiRef.current.createScopedMcpToken(name, "full");
    const id = typeof answer?.id === "string" && answer.id !== "" ? answer.id : null;
    return { id, token: tokenOf(answer) };
  };

  // A token no longer in use goes; one already gone is no loss.
  const dropToken = (id: string | null | undefined) => (id ? apiRef.current.revokeMcpToken(id).catch(() => {}) : undefined);

  // One connect or remove at a time; afterwards the rows and grants are read again.
  const operate = async (kind: CliKind, connection: Connection, work: () => Promise<PanelMessage>) => {
    if (busyRef.current !== null) return;
    busyRef.current = `${kind}:${connection}`;
    setBusy(busyRef.current);
    setMessage(null);
    try {
      const next = await work();
      if (mounted()) setMessage(next);
    } catch (e) {
      if (mounted()) setMessage({ kind, text: errorText(e), error: true });
    } finally {
      busyRef.current = null;
      if (mounted()) {
        setBusy(null);
        void detect();
        void loadGrants();
      }
    }
  };

  const connect = async (kind: CliKind, connection: Connection) => {
    if (connection === "captures" && useToken && !captureFolder) {
      setMessage({ kind, text: NO_FOLDER, error: true });
      return;
    }
    const withToken = useToken;
    await operate(kind, connection, async () => {
      // The tool's entry is replaced, so the token this computer gave it
      // before is revoked once the new entry is in; a failed connect revokes
      // the token just made instead.
      const previous = loadToolRecord(serverUrl, kind, connection);
      let mode: ConnectMode = { type: "oauth" };
      let minted: string | null = null;
      let grantsBefore: string[] | undefined;
      if (withToken) {
        const made = await mint(kind, connection);
        minted = made.id;
        mode = { type: "token", token: made.token };
      } else {
        grantsBefore = (await apiRef.current.listMcpOAuthGrants().catch(() => grantsRef.current)).map((g) => readGrant(g as never).clientId);
      }
      let result: StepResult;
      try {
        result = (await connectAiCli(kind, mode, connection)) as StepResult;
      } catch (e) {
        await dropToken(minted);
        throw e;
      }
      if (result.ok) {
        if (previous.tokenId !== minted) await dropToken(previous.tokenId);
        saveToolRecord(serverUrl, kind, connection, minted ? { tokenId: minted } : { grantsBefore });
      } else {
        await dropToken(minted);
      }
      return connectMessage(kind, connection, result);
    });
  };

  const remove = async (kind: CliKind, connection: Connection) => {
    await operate(kind, connection, async () => {
      const result = (await removeAiCli(kind, connection)) as StepResult;
      let revoked = 0;
      const record = loadToolRecord(serverUrl, kind, connection);
      for (const grant of ownGrants(grantsRef.current, kind, connection, record)) {
        await apiRef.current.revokeMcpOAuthGrant(grant.clientId);
        revoked += 1;
      }
      if (result.ok && record.grantsBefore) saveToolRecord(serverUrl, kind, connection, { tokenId: record.tokenId });
      return removeMessage(kind, connection, result, revoked);
    });
  };

  const locate = async (kind: CliKind) => {
    try {
      await locateAiCli(kind);
    } catch {
      return;
    }
    if (mounted()) void detect();
  };

  const revokeGrant = async (clientId: string) => {
    try {
      await apiRef.current.revokeMcpOAuthGrant(clientId);
    } finally {
      void loadGrants();
    }
  };

  const useManualToken = async () => {
    const { token } = await mint(manualTool, "full");
    if (mounted()) setManualToken(token);
  };

  const endpoint = mcpEndpoint(serverUrl);
  const manual = manualCommands(manualTool, endpoint, "full", manualToken);

  return (
    <section className="ai-tool-panel">
      <div className="subhead">Connect an AI CLI</div>
      <p className="muted">
        Use this vault from Claude Code, Codex or Gemini CLI — the AI runs on the plan you already pay for.{" "}
        <b>{MCP_SERVER_NAMES.full}</b> has your full access; <b>{MCP_SERVER_NAMES.captures}</b> can only process web
        captures (no deletes, no edits outside the capture folder).
      </p>
      <label className="row">
        <input type="checkbox" checked={useToken} onChange={(e) => setUseToken(e.target.checked)} />
        Use a token instead of browser sign-in
      </label>
      {detectError && <div className="auth-error">{detectError}</div>}
      {statuses === null ? (
        <p className="muted">Looking for AI CLIs…</p>
      ) : (
        <ul className="mcp-conn-list">
          {TOOL_ORDER.map((kind) => {
            const status = statuses.find((s) => s.kind === kind) ?? null;
            return (
              <li key={kind} className="mcp-conn" data-tool={kind}>
                <div className="mcp-conn-head">
                  <div className="mcp-conn-main">
                    <div className="mcp-conn-title">
                      {TOOL_LABELS[kind]}
                      {status?.version && (
                        <>
                          {" "}
                          <span className="muted">{status.version}</span>
                        </>
                      )}
                    </div>
                    {status?.path && status.note && <div className="mcp-conn-sub muted">{status.note}</div>}
                    {!status?.path && (
                      <div className="mcp-conn-sub">
                        Not installed —{" "}
                        <a href={TOOL_GUIDE_LINKS[kind]} target="_blank" rel="noreferrer">
                          install guide
                        </a>
                        {" · "}
                        <button type="button" className="link-btn" onClick={() => void locate(kind)}>
                          Locate…
                        </button>
                      </div>
                    )}
                  </div>
                </div>
                {status?.path && !status.note && (
                  <div className="mcp-cli-connections">
                    {CONNECTIONS.map((connection) => {
                      const on = toolConnectionState(status, connection) === "connected";
                      const rowBusy = busy === `${kind}:${connection}`;
                      return (
                        <div key={connection} className="row" data-connection={connection}>
                          <code>{MCP_SERVER_NAMES[connection]}</code>
                          <span className={`mcp-status ${on ? "on" : "off"}`}>{on ? "Connected" : "Not connected"}</span>
                          <AsyncButton disabled={busy !== null} onClick={() => connect(kind, connection)}>
                            {on ? "Reconnect" : "Connect"}
                          </AsyncButton>
                          {on && (
                            <AsyncButton className="link-btn danger" disabled={busy !== null} onClick={() => remove(kind, connection)}>
                              Remove
                            </AsyncButton>
                          )}
                          {rowBusy && kind === "codex" && (
                            <button type="button" className="link-btn" onClick={() => void cancelAiCliLogin(kind).catch(() => {})}>
                              Cancel sign-in
                            </button>
                          )}
                        </div>
                      );
                    })}
                  </div>
                )}
                {message?.kind === kind && (
                  <div className={message.error ? "auth-error" : "muted"} role={message.error ? "alert" : "status"}>
                    {message.text}
                  </div>
                )}
              </li>
            );
          })}
        </ul>
      )}

      <div className="menu-sep" />
      <div className="subhead">Signed-in AI apps</div>
      <p className="muted">Apps you allowed through the browser. Revoking one stops it immediately.</p>
      {grants.length === 0 ? (
        <p className="muted">None yet.</p>
      ) : (
        <ul className="mcp-conn-list">
          {grants.map((g) => (
            <li key={g.clientId} className="mcp-conn mcp-grant">
              <div className="mcp-conn-head">
                <div className="mcp-conn-main">
                  <div className="mcp-conn-title">
                    {g.clientName} <span className="mcp-badge">{g.scope === "inbox" ? "Process captures" : "Full access"}</span>
                  </div>
                  <div className="mcp-conn-sub muted">
                    {g.redirectHost ?? "unknown"}
                    {g.lastUsedAt && ` · last active ${new Date(g.lastUsedAt).toLocaleString()}`}
                  </div>
                </div>
                <AsyncButton className="link-btn danger" onClick={() => revokeGrant(g.clientId)}>
                  Revoke
                </AsyncButton>
              </div>
            </li>
          ))}
        </ul>
      )}

      <div className="menu-sep" />
      {/* A disclosure of its own: the arrow and the body follow one state, which
          the web view's drawn marker of a native details element did not. */}
      <section className="mcp-manual">
        <button
          type="button"
          className={`mcp-manual-toggle${manualOpen ? " is-open" : ""}`}
          aria-expanded={manualOpen}
          onClick={() => setManualOpen((open) => !open)}
        >
          {ICONS.chevron}
          Manual setup
        </button>
        {manualOpen && (
        <div className="mcp-manual-body">
        <div className="row">
          {TOOL_ORDER.map((kind) => (
            <button
              key={kind}
              type="button"
              className={`link-btn${manualTool === kind ? " active" : ""}`}
              onClick={() => setManualTool(kind)}
            >
              {TOOL_LABELS[kind]}
            </button>
          ))}
        </div>
        {manual.error && <div className="auth-error">{manual.error}</div>}
        {manual.lines.map((line, i) => (
          <div key={`m${i}`} className="join-code-row">
            <code className="mcp-snippet">{line}</code>
            <button type="button" onClick={() => void copy(`m${i}`, line)}>
              {copied === `m${i}` ? "Copied ✓" : "Copy"}
            </button>
          </div>
        ))}
        {manual.hint && <p className="muted">{manual.hint}</p>}
        <p className="muted">
          No static token goes into your config this way — the CLI keeps its own sign-in.{" "}
          {manualToken ? (
            <button type="button" className="link-btn" onClick={() => setManualToken(null)}>
              Use browser sign-in instead
            </button>
          ) : (
            <AsyncButton className="link-btn" onClick={useManualToken}>
              Use a token instead
            </AsyncButton>
          )}
        </p>
        {manualToken && <p className="muted">This token is shown once. Revoke it under Access tokens.</p>}
        </div>
        )}
      </section>
    </section>
  );
}
