// The connection check: the core's health probe, then the two sockets that
// synchronisation needs, tried side by side. No message is ever sent.
import { probeServerHealth, type ProbeResult } from "../commands";
import { noteSyncUrl, vaultSyncUrl } from "../server";
import type { SocketChannel } from "./addressReview";
import type { ConnectionCheckResult, SocketLegResult, SocketOutcome } from "./problems";

export const PROBE_HTTP_TIMEOUT_MS = 8000;
export const PROBE_SOCKET_TIMEOUT_MS = 8000;

// The part of a WebSocket the check uses; the page's WebSocket and Node's
// `ws` both have it.
export interface ProbeSocket {
  addEventListener(type: "open" | "error" | "close", listener: (event: { code?: number }) => void): void;
  close(): void;
}

export interface ConnectionCheckOptions {
  signal?: AbortSignal;
  probeHealth?: (url: string, timeoutMs: number) => Promise<ProbeResult>;
  makeSocket?: (url: string) => ProbeSocket;
  socketTimeoutMs?: number;
}

const pageSocket = (url: string): ProbeSocket => new WebSocket(url);

function stopIfAborted(signal: AbortSignal | undefined) {
  if (signal?.aborted) throw signal.reason;
}

export function trySocket(
  url: string,
  makeSocket: (url: string) => ProbeSocket,
  signal?: AbortSignal,
  timeoutMs = PROBE_SOCKET_TIMEOUT_MS,
): Promise<SocketOutcome> {
  if (signal?.aborted) return Promise.resolve({ kind: "timeout" });
  return new Promise((resolve) => {
    let socket: ProbeSocket | null = null;
    let decided = false;
    const decide = (outcome: SocketOutcome) => {
      if (decided) return;
      decided = true;
      clearTimeout(timer);
      signal?.removeEventListener("abort", onAbort);
      try {
        socket?.close();
      } catch {
        // Closing a socket that never opened may throw; it is done with either way.
      }
      resolve(outcome);
    };
    const onAbort = () => decide({ kind: "timeout" });
    const timer = setTimeout(() => decide({ kind: "timeout" }), timeoutMs);
    signal?.addEventListener("abort", onAbort);
    try {
      socket = makeSocket(url);
    } catch {
      decide({ kind: "blocked" });
      return;
    }
    // The listeners stay after the decision: a socket closed while it was
    // still connecting reports an error that must find a listener.
    socket.addEventListener("open", () => decide({ kind: "ok" }));
    socket.addEventListener("error", () => decide({ kind: "blocked" }));
    socket.addEventListener("close", (e) =>
      decide(typeof e?.code === "number" ? { kind: "blocked", code: e.code } : { kind: "blocked" }),
    );
  });
}

export async function runConnectionCheck(
  address: string,
  options: ConnectionCheckOptions = {},
): Promise<ConnectionCheckResult> {
  const { signal, probeHealth = probeServerHealth, makeSocket = pageSocket } = options;
  stopIfAborted(signal);
  const http = await probeHealth(address, PROBE_HTTP_TIMEOUT_MS);
  stopIfAborted(signal);
  if (http.kind !== "ok" && http.kind !== "misconfigured") return { url: address, http, ws: [] };
  const leg = async (channel: SocketChannel, url: string): Promise<SocketLegResult> => ({
    channel,
    url,
    outcome: await trySocket(url, makeSocket, signal, options.socketTimeoutMs),
  });
  const ws = await Promise.all([leg("editing", noteSyncUrl(address)), leg("vault", vaultSyncUrl(address))]);
  stopIfAborted(signal);
  return { url: address, http, ws };
}
