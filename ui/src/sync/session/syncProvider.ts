// The seam between a note's session and its protocol client: the events the
// session listens to, what it asks of the client, and the Hocuspocus client
// the program uses.
import { HocuspocusProvider, HocuspocusProviderWebsocket, WebSocketStatus } from "@hocuspocus/provider";
import type { Awareness } from "y-protocols/awareness";
import type * as Y from "yjs";

export type SocketState = "connecting" | "connected" | "disconnected";

// What the session hears from the protocol client.
export interface SyncProviderEvents {
  socketStatus(state: SocketState): void;
  authenticated(): void;
  authenticationFailed(reason: string): void;
  synced(): void;
  // the socket closed, or the server closed the document (code 1000)
  closed(code: number): void;
  disconnected(): void;
  unsyncedChanges(count: number): void;
}

// The few operations of the protocol client the session relies on.
export interface SyncProvider {
  readonly awareness: Awareness | null;
  readonly isSynced: boolean;
  readonly socketState: SocketState;
  connect(): void | Promise<unknown>;
  disconnect(): void;
  destroy(): void;
}

export interface SyncProviderSetup {
  url: string;
  name: string;
  document: Y.Doc;
  token: () => Promise<string>;
  WebSocketPolyfill?: unknown;
  events: SyncProviderEvents;
  // the awareness to use instead of a new one
  awareness?: Awareness;
}

export type SyncProviderFactory = (setup: SyncProviderSetup) => SyncProvider;

// The Hocuspocus client with a socket of its own. The socket is made without
// connecting so that every event reaches the session, which connects it.
export const hocuspocusProvider: SyncProviderFactory = (setup) => {
  const socket = new HocuspocusProviderWebsocket({
    url: setup.url,
    autoConnect: false,
    ...(setup.WebSocketPolyfill ? { WebSocketPolyfill: setup.WebSocketPolyfill } : {}),
  });
  const provider = new HocuspocusProvider({
    websocketProvider: socket,
    name: setup.name,
    document: setup.document,
    token: setup.token,
    ...(setup.awareness ? { awareness: setup.awareness } : {}),
  });
  const { events } = setup;
  socket.on("status", ({ status }: { status: WebSocketStatus }) => events.socketStatus(status as SocketState));
  socket.on("disconnect", () => events.disconnected());
  provider.on("authenticated", () => events.authenticated());
  provider.on("authenticationFailed", ({ reason }: { reason: string }) => events.authenticationFailed(reason));
  provider.on("synced", () => events.synced());
  provider.on("close", ({ event }: { event: { code: number } }) => events.closed(event.code));
  provider.on("unsyncedChanges", ({ number }: { number: number }) => events.unsyncedChanges(number));
  provider.attach();
  return {
    get awareness() {
      return provider.awareness;
    },
    get isSynced() {
      return provider.isSynced;
    },
    get socketState() {
      return socket.status as SocketState;
    },
    connect() {
      // connect() returns early while a stale socket still counts as open;
      // wanting a connection makes its eventual close reconnect by itself.
      socket.shouldConnect = true;
      return socket.connect();
    },
    disconnect: () => socket.disconnect(),
    destroy() {
      try {
        provider.destroy();
      } finally {
        socket.destroy();
      }
    },
  };
};
