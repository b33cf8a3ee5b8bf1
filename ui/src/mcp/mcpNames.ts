// The names the AI tools and the server know the two MCP connections by, and
// the tools' labels as the screens show them.
import type { CliKind, Connection } from "../commands";

export const MCP_SERVER_NAMES: Record<Connection, string> = {
  full: "corvelle",
  captures: "corvelle-captures",
};

export const TOOL_LABELS: Record<CliKind, string> = {
  claude: "Claude Code",
  codex: "Codex",
  gemini: "Gemini CLI",
};

// Each maker's public installation guide.
export const TOOL_GUIDE_LINKS: Record<CliKind, string> = {
  claude: "https://docs.anthropic.com/en/docs/claude-code/setup",
  codex: "https://github.com/openai/codex#installation",
  gemini: "https://github.com/google-gemini/gemini-cli#quickstart",
};

export const TOKEN_ENV_VARS: Record<Connection, string> = {
  full: "CORVELLE_MCP_TOKEN",
  captures: "CORVELLE_CAPTURES_MCP_TOKEN",
};

export const TOOL_ORDER: readonly CliKind[] = ["claude", "codex", "gemini"];
export const CONNECTIONS: readonly Connection[] = ["full", "captures"];
