// The client of the vault-wide socket: one connection per synced vault that
// backfills documents into a sink, relays control messages, presence and
// voice, holds back the feed when the sink falls behind, and reconnects with
// a growing, jittered delay. It sends no document content.
import { isApiError } from "../../server/apiError";
import { socketRefusal, vaultSyncUrl } from "../../server/syncUrls";
import { backoffDelay } from "../core/backoff";
import { realTimers, timersOf, type Timers } from "../core/timers";
import { InboundQueue, type InboundProgress, type VaultDocSink } from "./inboundQueue";
import { MissedUpdates } from "./missedUpdates";
import { SocketLiveness } from "./socketLiveness";

export type { InboundProgress, VaultDocSink };
import {
  buildHello,
  buildManifest,
  buildPing,
  buildPresence,
  bytesOf,
  decodeBinaryFrame,
  encodeVoiceFrame,
  parseServerMessage,
  type LocalPresence,
  type Manifest,
  type OutgoingVoiceHeader,
  type ServerMessage,
} from "./vaultSyncFrames";

import {
  DEFAULT_INBOUND_QUEUE_MAX_BYTES,
  DEFAULT_RECONNECT_BASE_MS,
  DEFAULT_RECONNECT_MAX_MS,
  type VaultSocket,
  type VaultSocketFactory,
  type VaultSyncClientOptions,
  type VaultSyncStatus,
} from "./vaultSyncOptions";

export { DEFAULT_INBOUND_QUEUE_MAX_BYTES, DEFAULT_RECONNECT_BASE_MS, DEFAULT_RECONNECT_MAX_MS };
export type { VaultSocket, VaultSocketFactory, VaultSyncClientOptions, VaultSyncStatus };

const defaultSocketFactory: VaultSocketFactory = (url) => new WebSocket(url) as unknown as VaultSocket;

export class VaultSyncClient {
  private readonly opts: VaultSyncClientOptions;
  private readonly url: string;
  private readonly baseMs: number;
  private readonly maxMs: number;
  private readonly random: () => number;
  private readonly timers: Timers;

  private status: VaultSyncStatus = "idle";
  private stopped = false;
  private attempt = 0;
  private timer: unknown = null;
  private socket: VaultSocket | null = null;
  private localPresence: LocalPresence | null = null;
  private ready = false;
  private helloSent = false;
  private backfilling = false;
  private readonly inbound: InboundQueue;
  private readonly liveness: SocketLiveness;
  private readonly missed: MissedUpdates;

  constructor(options: VaultSyncClientOptions) {
    this.opts = options;
    this.url = options.wsUrl ?? vaultSyncUrl(options.api.getBaseUrl());
    this.inbound = new InboundQueue({
      sink: options.sink,
      maxBytes: options.inboundQueueMaxBytes ?? DEFAULT_INBOUND_QUEUE_MAX_BYTES,
      applyConcurrency: Math.max(1, Math.floor(options.applyConcurrency ?? 1)),
      stopped: () => this.stopped,
      backfilling: () => this.backfilling,
      onOverflow: (bytes) => this.applyBackpressure(bytes),
      onCaughtUp: () => this.scheduleReconnect(),
      onProgress: (done, total) => this.opts.onInboundProgress?.(done, total),
      onMissed: () => this.missed.missed(),
      onIdle: () => {
        this.missed.idle();
        this.opts.onInboundIdle?.();
      },
    });
    this.baseMs = options.reconnect?.baseMs ?? DEFAULT_RECONNECT_BASE_MS;
    this.maxMs = options.reconnect?.maxMs ?? DEFAULT_RECONNECT_MAX_MS;
    this.random = options.random ?? Math.random;
    this.timers = timersOf(options.setTimeoutImpl, options.clearTimeoutImpl);
    this.missed = new MissedUpdates({ timers: this.timers, random: this.random, refresh: () => this.refresh() });
    const k = options.keepAlive ?? {};
    this.liveness = new SocketLiveness({
      ...(k.intervalMs !== undefined ? { intervalMs: k.intervalMs } : {}),
      ...(k.now ? { now: k.now } : {}),
      setTimer: k.setTimeout ?? realTimers.set,
      clearTimer: k.clearTimeout ?? realTimers.clear,
      ping: () => this.send(buildPing()),
      onDead: () => {
        console.warn("[vault-sync] the connection went silent — reconnecting");
        this.loseConnection();
      },
    });
  }

  start(): void {
    if (this.stopped || this.socket) return;
    this.connect();
  }

  stop(): void {
    this.stopped = true;
    this.ready = false;
    this.helloSent = false;
    this.cancelReconnect();
    this.missed.stop();
    this.inbound.clear();
    this.backfilling = false;
    this.closeSocket();
    this.setStatus("idle");
  }

  // A fresh hello makes the server recompute what to send.
  refresh(): void {
    this.reconnectAs("connecting");
  }

  setPresence(presence: LocalPresence): void {
    const { docId, name, color, status } = presence;
    this.localPresence = { docId, name, color, status };
    if (this.helloSent) this.sendPresence();
  }

  /** True when the frame went out; nothing is queued for later. */
  sendVoice(header: OutgoingVoiceHeader, audio: Uint8Array): boolean {
    if (!this.socket || !this.ready) return false;
    const frame = encodeVoiceFrame(header, audio);
    return frame !== null && this.send(frame);
  }

  getStatus(): VaultSyncStatus {
    return this.status;
  }

  inboundProgress(): InboundProgress {
    return this.inbound.progress();
  }

  inboundIdle(): boolean {
    return this.inbound.idle();
  }

  backfillSettled(): boolean {
    return !this.backfilling && this.inboundIdle();
  }

  // --- Connection

  private connect(): void {
    const refusal = socketRefusal(this.url);
    if (refusal) {
      // A fixed address: retrying would only be refused again.
      console.error(`[vault-sync] ${refusal}`);
      this.setStatus("error");
      return;
    }
    this.setStatus("connecting");
    let socket: VaultSocket;
    try {
      socket = (this.opts.socketFactory ?? defaultSocketFactory)(this.url);
    } catch {
      this.scheduleReconnect();
      return;
    }
    this.socket = socket;
    socket.binaryType = "arraybuffer";
    socket.onopen = () => {
      if (socket === this.socket) void this.handshake(socket);
    };
    socket.onmessage = (event) => {
      if (socket === this.socket) this.receive(event.data);
    };
    socket.onclose = socket.onerror = () => {
      if (socket === this.socket) this.loseConnection();
    };
  }

  private async handshake(socket: VaultSocket): Promise<void> {
    let token: string;
    try {
      token = (await this.opts.api.vaultSyncToken(this.opts.vaultId)).token;
    } catch (error) {
      if (socket !== this.socket || this.stopped) return;
      if (isApiError(error, 403)) {
        this.stopped = true;
        this.cancelReconnect();
        this.ready = false;
        this.closeSocket();
        this.setStatus("no-access");
      } else {
        this.loseConnection();
      }
      return;
    }
    if (socket !== this.socket) return;
    const manifest = await this.buildManifest();
    if (socket !== this.socket) return;
    const priority = this.opts.sink.recentDocs();
    this.backfilling = true;
    if (!this.send(buildHello(token, manifest, priority, this.opts.api.getClientId()))) return;
    this.helloSent = true;
    this.missed.hello();
    this.liveness.start();
    this.sendPresence();
  }

  // All reads at once; one unreadable document is left out, a failure of
  // the whole step sends {} and the server then sends everything.
  private async buildManifest(): Promise<Manifest> {
    const { sink } = this.opts;
    try {
      await sink.whenReady?.();
      const entries = await Promise.all(
        sink.knownDocs().map(async (docId): Promise<[string, Uint8Array | null]> => {
          try {
            return [docId, await sink.stateVector(docId)];
          } catch {
            return [docId, null];
          }
        }),
      );
      return buildManifest(entries);
    } catch {
      return {};
    }
  }

  // Socket close or error, "err", a failed token request. The inbound queue
  // is kept and keeps draining.
  private loseConnection(): void {
    this.reconnectAs("error");
  }

  private reconnectAs(status: "connecting" | "error"): void {
    if (this.stopped) return;
    this.ready = false;
    this.helloSent = false;
    this.backfilling = false;
    this.closeSocket();
    this.setStatus(status);
    this.scheduleReconnect();
  }

  // Handlers come off first, so a closed socket reports nothing more.
  private closeSocket(): void {
    this.liveness.stop();
    const socket = this.socket;
    if (!socket) return;
    this.socket = null;
    socket.onopen = socket.onmessage = socket.onclose = socket.onerror = null;
    try {
      socket.close();
    } catch {
      // Already closing or never opened: nothing to release.
    }
  }

  private scheduleReconnect(): void {
    if (this.stopped || this.timer !== null) return;
    const delay = backoffDelay(this.attempt, this.baseMs, this.maxMs, this.random);
    this.attempt += 1;
    this.timer = this.timers.set(() => {
      this.timer = null;
      // A refresh may have opened a socket meanwhile; never keep two.
      if (!this.stopped && !this.socket) this.connect();
    }, delay);
  }

  private cancelReconnect(): void {
    if (this.timer === null) return;
    this.timers.clear(this.timer);
    this.timer = null;
  }

  private send(data: string | Uint8Array): boolean {
    if (!this.socket) return false;
    try {
      this.socket.send(data);
      return true;
    } catch {
      return false;
    }
  }

  private sendPresence(): void {
    if (this.localPresence) this.send(buildPresence(this.localPresence));
  }

  private setStatus(status: VaultSyncStatus): void {
    if (status === this.status) return;
    this.status = status;
    this.opts.onStatus?.(status);
  }

  // --- Receiving

  private receive(data: unknown): void {
    if (typeof data === "string") {
      const message = parseServerMessage(data);
      this.liveness.heard(message?.t === "pong");
      if (message) this.dispatch(message);
      return;
    }
    this.liveness.heard();
    const bytes = bytesOf(data);
    if (!bytes) return;
    const frame = decodeBinaryFrame(bytes);
    if (!frame) return;
    if (frame.kind === "voice") this.opts.onVoice?.({ header: frame.header, audio: frame.audio });
    else this.inbound.enqueue(frame.docId, frame.update);
  }

  private dispatch(message: ServerMessage): void {
    switch (message.t) {
      case "ready":
        this.attempt = 0;
        this.ready = true;
        this.backfilling = false;
        this.opts.onServerEmpty?.(message.empty, message.emptyTruncated);
        this.inbound.signalIdleWhenDue();
        this.setStatus("synced");
        this.sendPresence();
        return;
      case "drop":
        this.opts.sink.drop(message.docId);
        return;
      case "reauth":
        this.opts.onAclChanged?.();
        return;
      case "registry":
        this.opts.onRegistryChanged?.();
        return;
      case "member":
        this.opts.onMemberJoined?.(message.name);
        return;
      case "presence":
        this.opts.onPresence?.(message.presence);
        return;
      case "err":
        // The server's text is not for the user; it only ends the connection.
        this.loseConnection();
        return;
      case "pong":
        return;
    }
  }

  // The queue keeps draining; once it is empty the client reconnects with a
  // manifest that includes what was applied, so the server resumes there.
  private applyBackpressure(bytes: number): void {
    console.warn(`[vault-sync] inbound queue at ${bytes} bytes — pausing the feed to catch up`);
    this.closeSocket();
    this.ready = false;
    this.helloSent = false;
    this.setStatus("connecting");
  }
}
