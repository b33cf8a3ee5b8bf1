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

const LOOPBACK_HOSTS = new Set(["localhost", "127.0.0.1", "[::1]", "::1"]);

// Why a socket address must not be opened, or null when it may. Tokens travel
// inside the socket, so plain ws: is allowed only to the local machine.
export function socketRefusal(url: string): string | null {
  let u: URL;
  try {
    u = new URL(url);
  } catch {
    return `not a socket address: ${url}`;
  }
  if (u.protocol === "wss:") return null;
  if (u.protocol !== "ws:") return `not a socket address: ${url}`;
  if (LOOPBACK_HOSTS.has(u.hostname.toLowerCase())) return null;
  return `refusing an unencrypted connection to ${u.host}: use https for a server that is not on this machine`;
}
