// The Web capture tab: the folder captures land in, pairing a browser with a
// one-time code, the paired browsers, and the prompt that files captures away.
import { useCallback, useEffect, useRef, useState } from "react";
import { useCopyMark } from "../components";
import { errorText } from "../server";
import { appServices, useApp } from "../store";
import { capturePrompt } from "./capturePrompt";
import { useClock } from "../components/useClock";
import { useEvery, useMounted } from "./hooks";
import { programMcpApi, type McpApi } from "./mcpApi";
import {
  CAPTURE_DEFAULT_FOLDER,
  captureCountdown,
  defaultCaptureFolder,
  folderVisibilityLabel,
  isInboxPath,
  REFRESH_MS,
  type CaptureFolder,
} from "./mcpLabels";
import { MCP_SERVER_NAMES } from "./mcpNames";
import { readCaptureFolder, readCaptureToken, type CaptureToken } from "./mcpRecords";
import type { VaultPanelProps } from "../vaultSettings/vaultPanels";
import "./mcp.css";

export const NO_SYNC = "Web capture needs a synced vault — turn on sync for this vault first.";

interface PairingCode {
  code: string;
  expiresAt: string;
  folderPath: string;
}

const registryVaultId = () => appServices.sync.registry.vaultId ?? null;

export interface CaptureTabProps extends Partial<VaultPanelProps> {
  api?: McpApi;
  // the synced vault's server id; the sync manager's registry holds it
  vaultIdOf?: () => string | null;
}

export function CaptureTab({ api = programMcpApi(), vaultIdOf = registryVaultId }: CaptureTabProps) {
  const orgId = useApp((s) => s.session?.activeOrganizationId ?? null);
  const myId = useApp((s) => s.session?.user.id ?? null);
  const isAdmin = useApp((s) => s.members.some((m) => m.userId === myId && (m.role === "owner" || m.role === "admin")));
  // redraws when sync turns on or off, so the registry's vault id is read again
  useApp((s) => s.syncEnabled);
  const vaultId = orgId ? vaultIdOf() : null;
  const ready = orgId !== null && vaultId !== null;

  const [folders, setFolders] = useState<CaptureFolder[]>([]);
  const [loadingFolders, setLoadingFolders] = useState(true);
  const [selectedId, setSelectedId] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [pairing, setPairing] = useState<PairingCode | null>(null);
  const [paired, setPaired] = useState<CaptureToken[]>([]);
  const { copied, copy } = useCopyMark();
  const mounted = useMounted();
  // redraws every second while the tab shows, so a countdown runs
  useClock(1000, ready);
  const apiRef = useRef(api);
  apiRef.current = api;
  const scopeKey = `${orgId}|${vaultId}`;
  const scopeRef = useRef(scopeKey);
  scopeRef.current = scopeKey;
  // bumped by a revocation, so a list asked for before it cannot bring the row back
  const tokensGeneration = useRef(0);

  const loadFolders = useCallback(
    async (select?: string) => {
      if (!vaultId) return;
      const asked = scopeRef.current;
      try {
        const list = (await apiRef.current.listCaptureFolders(vaultId)).map(readCaptureFolder);
        if (!mounted() || asked !== scopeRef.current) return;
        setFolders(list);
        setSelectedId((current) => {
          const want = select ?? current;
          if (want && list.some((f) => f.id === want)) return want;
          return defaultCaptureFolder(list)?.id ?? null;
        });
      } catch (e) {
        if (!mounted() || asked !== scopeRef.current) return;
        setFolders([]);
        setSelectedId(null);
        setError(errorText(e));
      } finally {
        if (mounted() && asked === scopeRef.current) setLoadingFolders(false);
      }
    },
    [vaultId, mounted],
  );

  const loadPaired = useCallback(async () => {
    const asked = scopeRef.current;
    const generation = tokensGeneration.current;
    try {
      const list = (await apiRef.current.listCaptureTokens()).map(readCaptureToken);
      if (mounted() && asked === scopeRef.current && generation === tokensGeneration.current) setPaired(list);
    } catch {
      // the last list stays
    }
  }, [mounted]);

  useEffect(() => {
    setFolders([]);
    setSelectedId(null);
    setPairing(null);
    setPaired([]);
    setError(null);
    setLoadingFolders(true);
    if (!ready) return;
    void loadFolders();
    void loadPaired();
  }, [ready, scopeKey, loadFolders, loadPaired]);
  useEvery(REFRESH_MS, () => void loadPaired(), ready);

  if (!ready) return <p className="muted">{NO_SYNC}</p>;
  const vault = vaultId!;
  const org = orgId!;

  const selected = folders.find((f) => f.id === selectedId) ?? null;
  const hasInbox = folders.some((f) => isInboxPath(f.path));

  const createInbox = async () => {
    setError(null);
    const asked = scopeRef.current;
    try {
      const folder = await apiRef.current.createFolder({
        vaultId: vault,
        name: CAPTURE_DEFAULT_FOLDER,
        path: CAPTURE_DEFAULT_FOLDER,
        parentId: null,
      });
      if (mounted() && asked === scopeRef.current) await loadFolders(folder.id);
    } catch (e) {
      if (mounted() && asked === scopeRef.current) setError(errorText(e));
    }
  };

  const getCode = async () => {
    if (!selected) return;
    setError(null);
    const asked = scopeRef.current;
    try {
      const code = await apiRef.current.createCapturePairingCode({ organizationId: org, vaultId: vault, folderId: selected.id });
      if (mounted() && asked === scopeRef.current) setPairing({ code: code.code, expiresAt: code.expiresAt, folderPath: code.folderPath });
    } catch (e) {
      if (mounted() && asked === scopeRef.current) setError(errorText(e));
    }
  };

  const revoke = async (id: string) => {
    try {
      await apiRef.current.revokeCaptureToken(id);
    } catch {
      return; // the row stays
    }
    if (!mounted()) return;
    tokensGeneration.current += 1;
    setPaired((list) => list.filter((t) => t.id !== id));
  };

  const countdown = pairing ? captureCountdown(pairing.expiresAt, Date.now()) : null;
  const promptFolder = selected?.path ?? paired.find((t) => t.folderPath !== null)?.folderPath ?? CAPTURE_DEFAULT_FOLDER;
  const prompt = capturePrompt(promptFolder);
  const copyButton = (key: string, text: string) => (
    <button type="button" className="mcp-copy" onClick={() => void copy(key, text)}>
      {copied === key ? "Copied ✓" : "Copy"}
    </button>
  );

  return (
    <div className="capture-tab">
      <p className="muted">
        Save any web page to this vault from Chrome in two clicks. Captures land in one folder; an AI CLI connected as{" "}
        <code>{MCP_SERVER_NAMES.captures}</code> can file them away later.
      </p>

      <div className="subhead">1. Choose the capture folder</div>
      {loadingFolders ? (
        <p className="muted">Loading folders…</p>
      ) : folders.length === 0 ? (
        <p className="muted">
          {isAdmin
            ? "There's no folder yet."
            : "You can't edit any folder yet — ask the vault owner for edit on one, or create a folder inside one you can edit."}
        </p>
      ) : (
        <select aria-label="Capture folder" value={selectedId ?? ""} onChange={(e) => setSelectedId(e.target.value)}>
          {folders.map((f) => (
            <option key={f.id} value={f.id}>
              {f.path}
            </option>
          ))}
        </select>
      )}
      {selected && <p className="muted capture-visibility">{folderVisibilityLabel(selected)}</p>}
      {!loadingFolders && isAdmin && !hasInbox && (
        <button type="button" onClick={() => void createInbox()}>
          Create {CAPTURE_DEFAULT_FOLDER}
        </button>
      )}

      <div className="subhead">2. Pair a browser</div>
      <p className="muted">Install the extension, open it, and enter this server address and the code.</p>
      <button type="button" className="primary" disabled={!selected} onClick={() => void getCode()}>
        Get pairing code
      </button>
      {error && <div className="auth-error">{error}</div>}
      {pairing &&
        (countdown !== null ? (
          <div className="capture-code">
            <div className="join-code-row">
              <code className="mcp-snippet">{pairing.code}</code>
              {copyButton("code", pairing.code)}
            </div>
            <p className="muted">
              Saves into <b>{pairing.folderPath}</b> · expires in {countdown} · works once
            </p>
          </div>
        ) : (
          <p className="muted capture-expired">That code expired — get a new one.</p>
        ))}

      <div className="subhead">Paired browsers</div>
      {paired.length === 0 ? (
        <p className="muted">None yet.</p>
      ) : (
        <ul className="mcp-conn-list capture-paired">
          {paired.map((t) => (
            <li key={t.id} className="mcp-conn">
              <div className="mcp-conn-head">
                <div className="mcp-conn-main">
                  <div className="mcp-conn-title">{t.name}</div>
                  <div className="mcp-conn-sub muted">
                    {t.folderPath ?? "folder deleted — pair again"} ·{" "}
                    {t.lastUsedAt ? `last used ${new Date(t.lastUsedAt).toLocaleString()}` : "never used"}
                  </div>
                </div>
                <button type="button" className="link-btn danger" onClick={() => void revoke(t.id)}>
                  Revoke
                </button>
              </div>
            </li>
          ))}
        </ul>
      )}

      <div className="subhead">Process captures with an AI CLI</div>
      <p className="muted">
        Connect a CLI as <code>{MCP_SERVER_NAMES.captures}</code> (Settings → MCP), then paste this prompt into it. Captured
        pages are written by strangers: that connection can't delete or rewrite notes outside the capture folder, but the
        CLI's own shell and web tools can still act on what it reads — keep its tool approval on.
      </p>
      <div className="join-code-row">
        <pre className="mcp-snippet capture-prompt">{prompt}</pre>
        {copyButton("prompt", prompt)}
      </div>
    </div>
  );
}
