// What may go into text the user pastes into a shell or an AI tool: the
// server address and a token only when every character is one that cannot
// end a line, quote, or start a second command; a folder path only as a
// JSON string with line breaks and control characters escaped.

// The native connect command checks the address by the same rule.
export const ENDPOINT_CHARACTER_ERROR = "server URL contains a character that is not allowed";
export const TOKEN_FORMAT_ERROR = "token has an unexpected format";

const ENDPOINT_CHARS = /^[A-Za-z0-9\-./:[\]_~]+$/;
const TOKEN_CHARS = /^[A-Za-z0-9_-]+$/;

// The address with every trailing "/" removed, followed by "/api/mcp".
export function mcpEndpoint(serverUrl: string): string {
  return `${serverUrl.replace(/\/+$/, "")}/api/mcp`;
}

export function endpointError(endpoint: string): string | null {
  return ENDPOINT_CHARS.test(endpoint) ? null : ENDPOINT_CHARACTER_ERROR;
}

export function tokenError(token: string): string | null {
  return TOKEN_CHARS.test(token) ? null : TOKEN_FORMAT_ERROR;
}

// Line and paragraph separators, C0 and C1 controls and invisible format
// characters (bidirectional overrides among them) as \u escapes, so the text
// stays one visible line.
const HIDDEN = /[\p{Cc}\p{Cf}\p{Zl}\p{Zp}]/gu;
const escapeUnits = (ch: string) =>
  [...Array(ch.length).keys()].map((i) => `\\u${ch.charCodeAt(i).toString(16).padStart(4, "0")}`).join("");

export function jsonLine(text: string): string {
  return JSON.stringify(text).replace(HIDDEN, escapeUnits);
}
