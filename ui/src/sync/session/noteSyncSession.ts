// One note's live session with the team server's /sync socket: it mints the
// document token, refreshes it before it expires, turns the protocol client's
// events into one status, tracks unconfirmed local changes and retries
// refused authentications with back-off.
import { Awareness } from "y-protocols/awareness";
import type * as Y from "yjs";
import { isApiError } from "../../server/apiError";
import type { ServerClient } from "../../server/ServerClient";
import { noteSyncUrl, socketRefusal } from "../../server/syncUrls";
import { backoffDelay } from "../core/backoff";
import { realTimers, Waiters, type SessionTimers } from "./sessionTimers";
import { hocuspocusProvider, type SocketState, type SyncProvider, type SyncProviderFactory } from "./syncProvider";
import { refreshDelayMs } from "./tokenRefresh";

export { hocuspocusProvider, type SessionTimers };
export type { SocketState, SyncProvider, SyncProviderEvents, SyncProviderFactory, SyncProviderSetup } from "./syncProvider";

export type NoteSyncStatus = "connecting" | "synced" | "read-only" | "offline" | "error" | "no-access";

export interface NoteSyncSessionOptions {
  api: Pick<ServerClient, "syncToken" | "getBaseUrl">;
  doc: Y.Doc;
  docId: string;
  vaultId: string;
  onStatus?: (status: NoteSyncStatus) => void;
  onPending?: (pending: boolean) => void;
  onFlushed?: () => void;
  settleDelayMs?: number;
  wsUrl?: string;
  WebSocketPolyfill?: unknown;
  // Seams for tests: the protocol client, the clock and the jitter.
  createProvider?: SyncProviderFactory;
  timers?: SessionTimers;
  random?: () => number;
}

const SETTLE_DELAY_MS = 700;
const RECONNECT_FALLBACK_MS = 2_000;
const AUTH_RETRY_BASE_MS = 500;
const AUTH_RETRY_MAX_MS = 30_000;
const SYNCED_TIMEOUT_MS = 10_000;
const FLUSHED_TIMEOUT_MS = 30_000;
// WebSocket close code: the server refused a frame over its size limit.
const MESSAGE_TOO_BIG = 1009;

export const noteDocumentName = (vaultId: string, docId: string) => `vault:${vaultId}/note:${docId}`;

// The wait before the next attempt after `failures` refused authentications.
export const authRetryDelay = (failures: number, random: () => number = Math.random) =>
  backoffDelay(failures, AUTH_RETRY_BASE_MS, AUTH_RETRY_MAX_MS, random);

export class NoteSyncSession {
  readonly awareness: Awareness;

  private readonly options: NoteSyncSessionOptions;
  private readonly timers: SessionTimers;
  private readonly random: () => number;
  private readonly provider: SyncProvider | null = null;
  private ownAwareness: Awareness | null = null;

  private statusValue: NoteSyncStatus = "connecting";
  private readOnlyValue = false;
  private pendingValue = false;
  private pendingNoticeQueued = false;
  private unsyncedCount = 0;
  private authFailures = 0;
  private reconnectPending = false;
  private destroyed = false;

  private settleTimer: unknown = null;
  private refreshTimer: unknown = null;
  private retryTimer: unknown = null;
  private reconnectFallback: unknown = null;
  private resumeOnDisconnect: (() => void) | null = null;

  private readonly flushWaiters: Waiters<boolean>;
  private readonly syncWaiters: Waiters<void>;

  constructor(options: NoteSyncSessionOptions) {
    this.options = options;
    this.timers = options.timers ?? realTimers;
    this.random = options.random ?? Math.random;
    this.flushWaiters = new Waiters(this.timers);
    this.syncWaiters = new Waiters(this.timers);

    const url = options.wsUrl ?? noteSyncUrl(options.api.getBaseUrl());
    const refusal = socketRefusal(url);
    if (refusal !== null) {
      // The token would travel in the clear: no connection, and no retry.
      console.error(`[sync] ${refusal}`);
      this.ownAwareness = new Awareness(options.doc);
      this.awareness = this.ownAwareness;
      this.setStatus("error");
      return;
    }

    const createProvider = options.createProvider ?? hocuspocusProvider;
    this.provider = createProvider({
      url,
      name: noteDocumentName(options.vaultId, options.docId),
      document: options.doc,
      token: () => this.mintToken(),
      WebSocketPolyfill: options.WebSocketPolyfill,
      events: {
        socketStatus: (state) => this.onSocketStatus(state),
        authenticated: () => this.onServerSuccess(true),
        authenticationFailed: () => this.onAuthenticationFailed(),
        synced: () => this.onSynced(),
        closed: (code) => this.onClosed(code),
        disconnected: () => this.resumeOnDisconnect?.(),
        unsyncedChanges: (count) => this.onUnsyncedChanges(count),
      },
    });
    if (this.provider.awareness) {
      this.awareness = this.provider.awareness;
    } else {
      this.ownAwareness = new Awareness(options.doc);
      this.awareness = this.ownAwareness;
    }
    this.connectSocket();
  }

  get status(): NoteSyncStatus {
    return this.statusValue;
  }

  get readOnly(): boolean {
    return this.readOnlyValue;
  }

  get pending(): boolean {
    return this.pendingValue;
  }

  // Changes the server has not acknowledged yet. `pending` lags behind this
  // on purpose (it settles for the badge), so it must not decide what waits.
  get unsent(): boolean {
    return this.unsyncedCount > 0;
  }

  get isSynced(): boolean {
    return this.provider?.isSynced ?? false;
  }

  // Resolves once the document is synced or the timeout passed; the caller
  // checks `isSynced` afterwards.
  whenSynced(timeoutMs: number = SYNCED_TIMEOUT_MS): Promise<void> {
    if (this.isSynced) return Promise.resolve();
    if (this.statusValue === "no-access") return Promise.reject(new Error("no access"));
    if (this.destroyed) return Promise.resolve();
    return this.syncWaiters.add(timeoutMs, undefined);
  }

  // True once every local change is confirmed by the server; false on
  // timeout, refused access or destruction.
  whenFlushed(timeoutMs: number = FLUSHED_TIMEOUT_MS): Promise<boolean> {
    if (this.destroyed || this.statusValue === "no-access") return Promise.resolve(false);
    if (this.unsyncedCount === 0 && this.isSynced) return Promise.resolve(true);
    return this.flushWaiters.add(timeoutMs, false);
  }

  // The server announced changed access rules: authenticate again.
  refreshAccess() {
    this.reconnect();
  }

  destroy() {
    if (this.destroyed) return;
    this.destroyed = true;
    this.flushWaiters.settle(false);
    this.syncWaiters.settle(undefined);
    for (const timer of [this.settleTimer, this.retryTimer, this.refreshTimer, this.reconnectFallback]) {
      if (timer !== null) this.timers.clearTimeout(timer);
    }
    this.settleTimer = this.retryTimer = this.refreshTimer = this.reconnectFallback = null;
    this.resumeOnDisconnect = null;
    try {
      this.provider?.destroy();
    } catch {
      // the session is gone either way
    }
    this.ownAwareness?.destroy();
  }

  // --- token

  private async mintToken(): Promise<string> {
    try {
      const { token, readOnly } = await this.options.api.syncToken(this.options.docId);
      if (this.destroyed) return "";
      this.readOnlyValue = readOnly;
      this.scheduleRefresh(token);
      if (readOnly && this.statusValue !== "no-access") this.setStatus("read-only");
      return token;
    } catch (error) {
      if (this.destroyed) return "";
      if (isApiError(error, 403)) {
        this.setStatus("no-access");
        this.cancelTimer("refreshTimer");
        this.flushWaiters.settle(false);
        try {
          this.provider?.disconnect();
        } catch {
          // already closing
        }
      } else {
        // The server refuses the empty token, and the retry path takes over.
        this.setStatus(isApiError(error, 401) ? "offline" : "error");
      }
      return "";
    }
  }

  private scheduleRefresh(token: string) {
    this.cancelTimer("refreshTimer");
    this.refreshTimer = this.timers.setTimeout(() => {
      this.refreshTimer = null;
      if (!this.destroyed) this.reconnect();
    }, refreshDelayMs(token, this.timers.now()));
  }

  // --- reconnecting with a fresh token

  private reconnect() {
    if (this.destroyed || this.reconnectPending || !this.provider) return;
    this.reconnectPending = true;
    const resume = () => {
      this.resumeOnDisconnect = null;
      this.cancelTimer("reconnectFallback");
      this.reconnectPending = false;
      if (!this.destroyed) this.connectSocket();
    };
    if (this.provider.socketState === "disconnected") {
      resume();
      return;
    }
    this.resumeOnDisconnect = resume;
    this.reconnectFallback = this.timers.setTimeout(resume, RECONNECT_FALLBACK_MS);
    try {
      this.provider.disconnect();
    } catch (error) {
      console.error("[sync] disconnect failed", error);
    }
  }

  private connectSocket() {
    const failed = (error: unknown) => console.error("[sync] reconnect failed", error);
    try {
      const started = this.provider?.connect();
      if (started) started.catch(failed);
    } catch (error) {
      failed(error);
    }
  }

  // --- protocol events

  private onSocketStatus(state: SocketState) {
    if (this.destroyed || this.statusValue === "no-access") return;
    // An open socket proves nothing yet: only the server's acceptance of the
    // token or the document's sync counts as success.
    if (state === "connecting") this.setStatus("connecting");
    else if (state === "disconnected") this.setStatus("offline");
  }

  // The server accepted the token (this also ends "no-access" after a
  // reconnect) or synced the document.
  private onServerSuccess(liftsNoAccess: boolean) {
    if (this.destroyed) return;
    if (!liftsNoAccess && this.statusValue === "no-access") return;
    this.authFailures = 0;
    this.cancelTimer("retryTimer");
    this.setStatus(this.readOnlyValue ? "read-only" : "synced");
  }

  private onSynced() {
    if (this.destroyed) return;
    this.syncWaiters.settle(undefined);
    this.onServerSuccess(false);
  }

  private onAuthenticationFailed() {
    if (this.destroyed || this.statusValue === "no-access") return;
    this.setStatus("error");
    if (this.retryTimer !== null) return;
    const delay = authRetryDelay(this.authFailures, this.random);
    this.authFailures += 1;
    this.retryTimer = this.timers.setTimeout(() => {
      this.retryTimer = null;
      if (!this.destroyed && this.statusValue !== "no-access") this.reconnect();
    }, delay);
  }

  private onClosed(code: number) {
    if (this.destroyed || this.statusValue === "no-access") return;
    if (code === MESSAGE_TOO_BIG) {
      // Every reconnect would send the same oversized state again: stop
      // until the next fresh-token reconnect; the changes stay in the doc.
      console.error(`[sync] note ${this.options.docId}: a change is larger than the server accepts; it stays on this device`);
      this.setStatus("error");
      try {
        this.provider?.disconnect();
      } catch {
        // already closed
      }
      return;
    }
    // The server closed the document but kept the socket: authenticate anew.
    if (code === 1000 && this.provider?.socketState === "connected") this.reconnect();
  }

  private onUnsyncedChanges(count: number) {
    if (this.destroyed) return;
    this.unsyncedCount = count;
    if (count > 0) {
      this.cancelTimer("settleTimer");
      this.setPending(true);
      return;
    }
    this.flushWaiters.settle(true);
    this.cancelTimer("settleTimer");
    this.settleTimer = this.timers.setTimeout(() => {
      this.settleTimer = null;
      if (this.destroyed || this.statusValue === "no-access") return;
      const wasPending = this.pendingValue;
      this.setPending(false);
      if (wasPending) this.options.onFlushed?.();
    }, this.options.settleDelayMs ?? SETTLE_DELAY_MS);
  }

  // --- state

  private setStatus(next: NoteSyncStatus) {
    if (this.statusValue === next) return;
    this.statusValue = next;
    this.options.onStatus?.(next);
  }

  private setPending(next: boolean) {
    if (this.pendingValue === next) return;
    this.pendingValue = next;
    if (next) {
      // The protocol client counts a change as unconfirmed just before it
      // sends it: the listeners (the badge's store, the manager) hear of it
      // once the change is on its way.
      if (!this.pendingNoticeQueued) {
        this.pendingNoticeQueued = true;
        queueMicrotask(() => this.tellPending());
      }
      return;
    }
    // a notice still queued is heard first
    this.tellPending();
    this.options.onPending?.(false);
  }

  private tellPending() {
    if (!this.pendingNoticeQueued) return;
    this.pendingNoticeQueued = false;
    if (!this.destroyed) this.options.onPending?.(true);
  }

  private cancelTimer(name: "settleTimer" | "refreshTimer" | "retryTimer" | "reconnectFallback") {
    const timer = this[name];
    if (timer !== null) this.timers.clearTimeout(timer);
    this[name] = null;
  }
}
