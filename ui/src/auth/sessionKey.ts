// Each server address has its own keychain entry, so a token stored for one
// server survives switching to another and back.
import { trimTrailingSlashes } from "../server";

export const SESSION_KEY_PREFIX = "session-v2:";

// Unlike serverUrlOrDefault, no default is applied.
export function normalizeServerUrl(text: string): string {
  return trimTrailingSlashes(text.trim());
}

export const sessionKeyFor = (serverUrl: string) => SESSION_KEY_PREFIX + serverUrl;
