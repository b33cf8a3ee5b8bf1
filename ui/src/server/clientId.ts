// The client-origin id: lets the server recognise this client's own changes.
// Made once per client and never stored, so every start has a new one.
export function newClientId(): string {
  try {
    const id = globalThis.crypto?.randomUUID?.();
    if (id) return id;
  } catch {
    // No secure context or no generator: fall through to the fallback.
  }
  return `c-${Math.random().toString(36).slice(2)}-${Date.now().toString(36)}`;
}
