// One /sync socket that carries many notes' sessions at once: the protocol
// names the document in every message, so a push run needs no socket (and no
// socket handshake) per note. Each session still authenticates its own
// document with its own token and syncs it on its own; only the connection is
// shared. A session's reconnect with a fresh token closes and reopens its own
// document on the socket, never the socket under its neighbours.
import { HocuspocusProvider, HocuspocusProviderWebsocket, WebSocketStatus } from "@hocuspocus/provider";
import { Awareness } from "y-protocols/awareness";
import { hocuspocusProvider, type SocketState, type SyncProvider, type SyncProviderFactory, type SyncProviderSetup } from "./noteSyncSession";

export class SharedNoteSocket {
  private socket: HocuspocusProviderWebsocket | null = null;
  private destroyed = false;

  // The factory of sessions on this socket, for `NoteSyncSession`'s `createProvider`.
  readonly providers: SyncProviderFactory = (setup) => this.provider(setup);

  // Ends the socket; sessions still on it see it disconnected.
  destroy(): void {
    this.destroyed = true;
    const socket = this.socket;
    this.socket = null;
    if (!socket) return;
    try {
      socket.destroy();
    } catch {
      // gone either way
    }
  }

  private socketFor(setup: SyncProviderSetup): HocuspocusProviderWebsocket {
    if (this.destroyed) throw new Error("the shared note socket is closed");
    this.socket ??= new HocuspocusProviderWebsocket({
      url: setup.url,
      autoConnect: false,
      ...(setup.WebSocketPolyfill ? { WebSocketPolyfill: setup.WebSocketPolyfill } : {}),
    });
    return this.socket;
  }

  private provider(setup: SyncProviderSetup): SyncProvider {
    const socket = this.socketFor(setup);
    const awareness = new Awareness(setup.document);
    const provider = new HocuspocusProvider({ websocketProvider: socket, name: setup.name, document: setup.document, token: setup.token, awareness });
    const { events } = setup;
    let attached = false;
    let gone = false;
    // A socket that refused a document's token takes no second token for it,
    // so a refused session goes on over a socket of its own.
    let refused = false;
    let own: SyncProvider | null = null;
    const onStatus = ({ status }: { status: WebSocketStatus }) => {
      if (attached && !own) events.socketStatus(status as SocketState);
    };
    const onDisconnect = () => {
      if (attached && !own) events.disconnected();
    };
    socket.on("status", onStatus);
    socket.on("disconnect", onDisconnect);
    const shared = (fn: () => void) => () => {
      if (!own) fn();
    };
    provider.on("authenticated", shared(() => events.authenticated()));
    provider.on("authenticationFailed", ({ reason }: { reason: string }) => {
      if (own) return;
      refused = true;
      events.authenticationFailed(reason);
    });
    provider.on("synced", shared(() => events.synced()));
    provider.on("close", ({ event }: { event: { code: number } }) => {
      if (!own) events.closed(event.code);
    });
    provider.on("unsyncedChanges", ({ number }: { number: number }) => {
      if (!own) events.unsyncedChanges(number);
    });
    const leaveShared = () => {
      socket.off("status", onStatus);
      socket.off("disconnect", onDisconnect);
      if (attached) provider.detach();
      attached = false;
      // the awareness stays with the session
      provider.configuration.awareness = null;
      provider.destroy();
    };
    return {
      awareness,
      get isSynced() {
        return own ? own.isSynced : provider.isSynced;
      },
      get socketState(): SocketState {
        if (own) return own.socketState;
        return attached ? (socket.status as SocketState) : "disconnected";
      },
      connect() {
        if (gone) return;
        if (refused && !own) {
          leaveShared();
          own = hocuspocusProvider({ ...setup, awareness });
        }
        if (own) return own.connect();
        if (attached) return;
        attached = true;
        // on an open socket this authenticates the document at once
        provider.attach();
        if (socket.status === WebSocketStatus.Disconnected) {
          socket.shouldConnect = true;
          return socket.connect();
        }
        events.socketStatus(socket.status as SocketState);
      },
      disconnect() {
        if (own) return own.disconnect();
        if (!attached) return;
        // closes this document on the server; the socket stays for the others
        attached = false;
        provider.detach();
        provider.onClose();
        events.socketStatus("disconnected");
        events.disconnected();
      },
      destroy() {
        if (gone) return;
        gone = true;
        if (own) {
          own.destroy();
          return;
        }
        socket.off("status", onStatus);
        socket.off("disconnect", onDisconnect);
        attached = false;
        provider.destroy();
      },
    };
  }
}
