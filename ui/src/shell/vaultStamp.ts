// The vault stamp: what a folder's .context/config.json says about the
// remote vault it was synced with. Only three members matter to the front
// end; everything else in that file belongs to the vault synchronisation.

export interface VaultStamp {
  organizationId: string | null;
  serverVaultId: string | null;
  server: string | null;
}

const stringOrNull = (v: unknown): string | null => (typeof v === "string" ? v : null);

// Missing, empty or broken text, and a JSON null, mean "no stamp at all";
// any other JSON value gives a stamp whose non-string members read as none.
export function parseVaultStamp(text: string | null | undefined): VaultStamp | null {
  if (typeof text !== "string" || text.trim() === "") return null;
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return null;
  }
  if (value === null) return null;
  const o = typeof value === "object" && !Array.isArray(value) ? (value as Record<string, unknown>) : {};
  return {
    organizationId: stringOrNull(o.organizationId),
    serverVaultId: stringOrNull(o.serverVaultId),
    server: stringOrNull(o.server),
  };
}
