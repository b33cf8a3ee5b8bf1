// The AI-tool panel's decisions: a row's state, which browser grants belong
// to a tool's connection, token names, the Manual setup lines and the
// result messages.
import type { CliKind, Connection } from "../commands";
import { MCP_SERVER_NAMES, TOKEN_ENV_VARS, TOOL_LABELS } from "./mcpNames";
import { endpointError, tokenError } from "./pasteSafety";

export interface CliStatus {
  kind: CliKind;
  path: string | null;
  version: string | null;
  connected: { full: boolean; captures: boolean };
  note: string | null;
}

export interface StepResult {
  ok: boolean;
  stdoutTail: string;
  stderrTail: string;
  nextStep: string | null;
}

export interface OAuthGrant {
  clientId: string;
  clientName: string;
  scope: string;
  redirectHost: string | null;
  lastUsedAt: string | null;
}

export type ToolConnectionState = "not-installed" | "unsupported" | "connected" | "available";

export function toolConnectionState(status: CliStatus | null | undefined, connection: Connection): ToolConnectionState {
  if (!status || status.path === null) return "not-installed";
  if (status.note) return "unsupported";
  return status.connected?.[connection] ? "connected" : "available";
}

const escapeRegExp = (text: string) => text.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");

// The server name as a word of its own ("corvelle" is not inside
// "corvelle-captures"), in its exact case, and the tool's name in any case.
export function matchingGrants<G extends { clientName: string }>(grants: readonly G[], kind: CliKind, connection: Connection): G[] {
  const server = new RegExp(`(^|[^\\w-])${escapeRegExp(MCP_SERVER_NAMES[connection])}($|[^\\w-])`);
  return grants.filter((g) => typeof g.clientName === "string" && server.test(g.clientName) && g.clientName.toLowerCase().includes(kind));
}

export function osLabel(userAgent: string): string {
  const ua = userAgent.toLowerCase();
  if (ua.includes("windows")) return "Windows";
  if (ua.includes("mac os") || ua.includes("macintosh")) return "Mac";
  if (ua.includes("linux")) return "Linux";
  return "";
}

export function tokenName(kind: CliKind, connection: Connection, os: string): string {
  return `${TOOL_LABELS[kind]} @ ${os || "this computer"}${connection === "captures" ? " (captures)" : ""}`;
}

export interface ManualSetup {
  lines: string[];
  hint: string;
  // why no lines are shown: the address or the token could break out of them
  error: string | null;
}

// Manual setup, always for the full connection. Lines appear only when the
// endpoint (and the token) hold no character that could end the line,
// quote, or chain another command.
export function manualCommands(kind: CliKind, endpoint: string, connection: "full" = "full", token?: string | null): ManualSetup {
  const error = endpointError(endpoint) ?? (token ? tokenError(token) : null);
  if (error) return { lines: [], hint: "", error };
  const name = MCP_SERVER_NAMES[connection];
  const header = token ? ` -H "Authorization: Bearer ${token}"` : "";
  switch (kind) {
    case "claude":
      return {
        lines: [`claude mcp add --transport http -s user ${name} ${endpoint}${header}`],
        hint: token ? "" : `Then in a Claude Code session run /mcp and choose ${name} to sign in.`,
        error: null,
      };
    case "gemini":
      return {
        lines: [`gemini mcp add -t http -s user ${name} ${endpoint}${header}`],
        hint: token ? "" : `Then in a Gemini CLI session run /mcp auth ${name} to sign in.`,
        error: null,
      };
    case "codex": {
      const variable = TOKEN_ENV_VARS[connection];
      return token
        ? {
            lines: [`codex mcp add ${name} --url ${endpoint} --bearer-token-env-var ${variable}`],
            hint: `Set ${variable} to your token in the environment Codex runs in (e.g. your shell profile).`,
            error: null,
          }
        : {
            lines: [`codex mcp add ${name} --url ${endpoint}`, `codex mcp login ${name}`],
            hint: "The login command opens your browser to sign in.",
            error: null,
          };
    }
  }
}

export interface PanelMessage {
  kind: CliKind;
  text: string;
  error: boolean;
}

export function connectMessage(kind: CliKind, connection: Connection, result: StepResult): PanelMessage {
  if (result.ok) {
    return { kind, text: result.nextStep ?? `${TOOL_LABELS[kind]} is connected as ${MCP_SERVER_NAMES[connection]}.`, error: false };
  }
  const why = (result.stderrTail || result.stdoutTail || "unknown error").trim();
  return { kind, text: `Couldn't connect: ${why} — use the commands under Manual setup.`, error: true };
}

// Only a revoked browser grant is access taken back; a token the tool was
// given stays valid on the server until the user revokes it.
export function removeMessage(kind: CliKind, connection: Connection, result: StepResult, revokedGrants: number): PanelMessage {
  if (!result.ok) {
    return { kind, text: `Couldn't remove: ${(result.stderrTail || result.stdoutTail).trim()}`, error: true };
  }
  const head = `Removed ${MCP_SERVER_NAMES[connection]} from ${TOOL_LABELS[kind]}`;
  return revokedGrants > 0
    ? { kind, text: `${head} and revoked its access.`, error: false }
    : { kind, text: `${head}. An access token it used stays valid until you revoke it under Access tokens.`, error: false };
}
