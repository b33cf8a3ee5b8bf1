// A result that failed because the vault changed under the call is stale,
// not a real failure.
export function isVaultMismatch(error: unknown): boolean {
  if (typeof error === "string") return error.startsWith("vault-mismatch");
  if (error instanceof Error) return error.message.startsWith("vault-mismatch");
  return false;
}
