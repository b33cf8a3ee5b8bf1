// What a vault socket client is made with: its server, its sink, its
// callbacks, and the clocks and socket the tests replace.
import type { ServerClient } from "../../server/ServerClient";
import type { VaultDocSink } from "./inboundQueue";
import type { RemotePresence, VoiceFrame } from "./vaultSyncFrames";

export type VaultSyncStatus = "idle" | "connecting" | "synced" | "error" | "no-access";

/** The part of a WebSocket the client uses. */
export interface VaultSocket {
  binaryType: string;
  onopen: ((event: unknown) => void) | null;
  onmessage: ((event: { data: unknown }) => void) | null;
  onclose: ((event: unknown) => void) | null;
  onerror: ((event: unknown) => void) | null;
  send(data: string | Uint8Array): void;
  close(): void;
}

export type VaultSocketFactory = (url: string) => VaultSocket;

export interface VaultSyncClientOptions {
  api: Pick<ServerClient, "vaultSyncToken" | "getClientId" | "getBaseUrl">;
  vaultId: string;
  sink: VaultDocSink;
  wsUrl?: string;
  inboundQueueMaxBytes?: number;
  // How many documents' updates may be applied at once (default 1: one
  // update at a time across all documents). Updates of one document are
  // always applied one after another, in the order they arrived.
  applyConcurrency?: number;
  reconnect?: { baseMs?: number; maxMs?: number };
  onStatus?: (status: VaultSyncStatus) => void;
  onAclChanged?: () => void;
  onRegistryChanged?: () => void;
  onMemberJoined?: (name: string) => void;
  onPresence?: (presence: RemotePresence) => void;
  onVoice?: (frame: VoiceFrame) => void;
  onInboundProgress?: (done: number, total: number) => void;
  onInboundIdle?: () => void;
  onServerEmpty?: (docIds: string[], truncated: boolean) => void;
  socketFactory?: VaultSocketFactory;
  random?: () => number;
  setTimeoutImpl?: (fn: () => void, ms: number) => unknown;
  clearTimeoutImpl?: (handle: unknown) => void;
  // the keep-alive probe's clock: `intervalMs` of silence before a probe, and
  // again before a connection that answered probes counts as lost
  keepAlive?: {
    intervalMs?: number;
    now?: () => number;
    setTimeout?: (fn: () => void, ms: number) => unknown;
    clearTimeout?: (handle: unknown) => void;
  };
}

export const DEFAULT_INBOUND_QUEUE_MAX_BYTES = 8_388_608;
export const DEFAULT_RECONNECT_BASE_MS = 500;
export const DEFAULT_RECONNECT_MAX_MS = 15_000;
