import { describe, expect, it } from "vitest";
import {
  connectMessage,
  manualCommands,
  matchingGrants,
  osLabel,
  removeMessage,
  tokenName,
  toolConnectionState,
  type CliStatus,
} from "./aiToolRules";
import { mcpEndpoint } from "./pasteSafety";

const status = (over: Partial<CliStatus> = {}): CliStatus => ({
  kind: "claude",
  path: "/usr/bin/claude",
  version: "1.0",
  connected: { full: true, captures: false },
  note: null,
  ...over,
});

describe("the AI-tool panel's rules", () => {
  it.each([
    [null, "full", "not-installed"],
    [status({ path: null }), "full", "not-installed"],
    [status({ note: "Only a PowerShell script was found" }), "full", "unsupported"],
    [status(), "full", "connected"],
    [status(), "captures", "available"],
  ] as const)("row state of %j for %s is %s", (s, connection, want) => {
    expect(toolConnectionState(s, connection)).toBe(want);
  });

  it("matches a grant by the server name as a word in its case and the tool in any case", () => {
    const grants = [
      "Codex (corvelle)",
      "CODEX corvelle",
      "codex corvelle-captures",
      "Claude corvelle",
      "codex Corvelle",
      "codex corvelle2",
      "codex:corvelle",
    ].map((clientName, i) => ({ clientId: String(i), clientName }));
    const names = (kind: "codex" | "claude", c: "full" | "captures") => matchingGrants(grants, kind, c).map((g) => g.clientName);
    expect(names("codex", "full")).toEqual(["Codex (corvelle)", "CODEX corvelle", "codex:corvelle"]);
    expect(names("codex", "captures")).toEqual(["codex corvelle-captures"]);
    expect(names("claude", "full")).toEqual(["Claude corvelle"]);
  });

  it.each([
    ["Mozilla/5.0 (Windows NT 10.0; Win64; x64)", "Windows"],
    ["Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15", "Mac"],
    ["Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15", "Linux"],
    ["Mozilla/5.0 (X11; FreeBSD)", ""],
  ])("user agent %s is %j", (ua, want) => {
    expect(osLabel(ua)).toBe(want);
  });

  it.each([
    ["codex", "captures", "Windows", "Codex @ Windows (captures)"],
    ["claude", "full", "Linux", "Claude Code @ Linux"],
    ["gemini", "full", "", "Gemini CLI @ this computer"],
  ] as const)("%s %s on %j is named %s", (kind, connection, os, want) => {
    expect(tokenName(kind, connection, os)).toBe(want);
  });

  const endpoint = mcpEndpoint("https://team.example///");
  const TOKEN = "cvm_abcdefghijklmnopqrstuvwxyz12";
  it.each([
    ["claude", undefined, ["claude mcp add --transport http -s user corvelle https://team.example/api/mcp"], "Then in a Claude Code session run /mcp and choose corvelle to sign in."],
    ["claude", TOKEN, [`claude mcp add --transport http -s user corvelle https://team.example/api/mcp -H "Authorization: Bearer ${TOKEN}"`], ""],
    ["gemini", undefined, ["gemini mcp add -t http -s user corvelle https://team.example/api/mcp"], "Then in a Gemini CLI session run /mcp auth corvelle to sign in."],
    ["gemini", TOKEN, [`gemini mcp add -t http -s user corvelle https://team.example/api/mcp -H "Authorization: Bearer ${TOKEN}"`], ""],
    ["codex", undefined, ["codex mcp add corvelle --url https://team.example/api/mcp", "codex mcp login corvelle"], "The login command opens your browser to sign in."],
    ["codex", TOKEN, ["codex mcp add corvelle --url https://team.example/api/mcp --bearer-token-env-var CORVELLE_MCP_TOKEN"], "Set CORVELLE_MCP_TOKEN to your token in the environment Codex runs in (e.g. your shell profile)."],
  ] as const)("manual setup for %s with token %s", (kind, token, lines, hint) => {
    expect(manualCommands(kind, endpoint, "full", token)).toEqual({ lines, hint, error: null });
  });

  // The address is the user's setting; it may not smuggle a second command
  // or a line break into what they paste into a shell.
  it.each([
    "https://team.example/x;touch /tmp/owned",
    "https://team.example/$(id)",
    "https://team.example/a\nrm -rf ~",
    "https://team.example/?q=1",
    "https://user@team.example",
    "https://team.example/a b",
    "https://team.example/`id`",
  ])("no command lines for the address %j, only the error", (address) => {
    for (const kind of ["claude", "codex", "gemini"] as const) {
      expect(manualCommands(kind, mcpEndpoint(address))).toEqual({ lines: [], hint: "", error: "server URL contains a character that is not allowed" });
    }
  });

  it("no command line for a token the server sent with a character outside the token form", () => {
    expect(manualCommands("claude", endpoint, "full", 'cvm_abc" ; id ; "').error).toBe("token has an unexpected format");
  });

  it.each([
    [{ ok: true, stdoutTail: "", stderrTail: "", nextStep: null }, "Gemini CLI is connected as corvelle.", false],
    [{ ok: true, stdoutTail: "", stderrTail: "", nextStep: "Do this next." }, "Do this next.", false],
    [{ ok: false, stdoutTail: "", stderrTail: "", nextStep: null }, "Couldn't connect: unknown error — use the commands under Manual setup.", true],
    [{ ok: false, stdoutTail: " out ", stderrTail: "", nextStep: null }, "Couldn't connect: out — use the commands under Manual setup.", true],
    [{ ok: false, stdoutTail: "out", stderrTail: "err\n", nextStep: null }, "Couldn't connect: err — use the commands under Manual setup.", true],
  ])("connect result %j reads %s", (result, text, error) => {
    expect(connectMessage("gemini", "full", result)).toEqual({ kind: "gemini", text, error });
  });

  it("a removal claims revoked access only when a grant was revoked", () => {
    const ok = { ok: true, stdoutTail: "", stderrTail: "", nextStep: null };
    expect(removeMessage("codex", "full", ok, 1).text).toBe("Removed corvelle from Codex and revoked its access.");
    expect(removeMessage("codex", "captures", ok, 0).text).toBe(
      "Removed corvelle-captures from Codex. An access token it used stays valid until you revoke it under Access tokens.",
    );
    expect(removeMessage("codex", "full", { ...ok, ok: false, stderrTail: " boom " }, 0)).toEqual({
      kind: "codex",
      text: "Couldn't remove: boom",
      error: true,
    });
  });
});
