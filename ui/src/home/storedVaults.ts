// What the home screen reads from local storage (written by the store's
// sign-in and folder actions): the folder bound to each organisation and the
// remote vaults last listed for a server.
import type { RemoteSource } from "./cards";

function read(key: string): string | null {
  try {
    return globalThis.localStorage?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

function parse(text: string | null): unknown {
  if (text === null) return undefined;
  try {
    return JSON.parse(text);
  } catch {
    return undefined;
  }
}

export function readOrgVaults(): Record<string, string> {
  const value = parse(read("context.orgVaults"));
  if (!value || typeof value !== "object" || Array.isArray(value)) return {};
  const out: Record<string, string> = {};
  for (const [org, folder] of Object.entries(value)) if (typeof folder === "string") out[org] = folder;
  return out;
}

export function readKnownVaults(serverUrl: string): RemoteSource[] {
  const own = read(`context.knownVaults:${serverUrl}`);
  const value = parse(own ?? read("context.knownVaults"));
  if (!Array.isArray(value)) return [];
  return value
    .filter((v): v is { id: string; name?: unknown } => !!v && typeof v === "object" && typeof (v as { id?: unknown }).id === "string")
    .map((v) => ({ id: v.id, name: typeof v.name === "string" ? v.name : "" }));
}
