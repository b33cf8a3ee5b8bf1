// The socket addresses of a server: live editing at /sync, the vault-wide
// feed at /vault-sync, on the same host and port as the API.
function socketUrl(baseUrl: string, path: string): string {
  let u: URL;
  try {
    u = new URL(baseUrl);
  } catch {
    return `ws://127.0.0.1:3010${path}`;
  }
  const secure = u.protocol === "https:";
  const rest = `${u.host}${u.pathname.replace(/\/+$/, "")}${path}${u.search}${u.hash}`;
  return `${secure ? "wss:" : "ws:"}//${rest}`.replace(/\/+$/, "");
}

export const noteSyncUrl = (baseUrl: string) => socketUrl(baseUrl, "/sync");
export const vaultSyncUrl = (baseUrl: string) => socketUrl(baseUrl, "/vault-sync");
