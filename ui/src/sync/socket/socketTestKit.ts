// A vault socket client on a scripted socket, a memory sink and fake timers.
import { afterEach, beforeEach, vi } from "vitest";
import { VaultSyncClient, type VaultDocSink, type VaultSocket, type VaultSyncClientOptions } from "./vaultSyncClient";

export const DOC_A = "0f1e2d3c-4b5a-4968-8776-655443322110";
export const DOC_B = "1a2b3c4d-5e6f-4a8b-9c0d-1e2f3a4b5c6d";

export class FakeSocket implements VaultSocket {
  binaryType = "blob";
  onopen: VaultSocket["onopen"] = null;
  onmessage: VaultSocket["onmessage"] = null;
  onclose: VaultSocket["onclose"] = null;
  onerror: VaultSocket["onerror"] = null;
  sent: Array<string | Uint8Array> = [];
  closed = false;
  handlersAtClose: unknown[] = [];
  constructor(readonly url: string) {}
  send(data: string | Uint8Array) {
    this.sent.push(data);
  }
  close() {
    this.closed = true;
    this.handlersAtClose = [this.onopen, this.onmessage, this.onclose, this.onerror];
    // A browser reports its own close as well; a detached client hears nothing.
    this.onclose?.({});
  }
  open() {
    this.onopen?.({});
  }
  text(message: unknown) {
    this.onmessage?.({ data: typeof message === "string" ? message : JSON.stringify(message) });
  }
  binary(bytes: Uint8Array) {
    // As a socket with binaryType "arraybuffer" delivers it: a buffer of its own.
    this.onmessage?.({ data: bytes.slice().buffer });
  }
  texts = () => this.sent.filter((d): d is string => typeof d === "string").map((d) => JSON.parse(d));
}

export interface MemorySink extends VaultDocSink {
  applied: Array<[string, Uint8Array]>;
  dropped: string[];
}

export function memorySink(states: Record<string, Uint8Array | null | Error> = {}, recent: string[] = []): MemorySink {
  const applied: Array<[string, Uint8Array]> = [];
  const dropped: string[] = [];
  return {
    applied,
    dropped,
    knownDocs: () => Object.keys(states),
    stateVector: async (docId) => {
      const sv = states[docId];
      if (sv instanceof Error) throw sv;
      return sv ?? null;
    },
    recentDocs: () => [...recent],
    applyUpdate: async (docId, update) => {
      applied.push([docId, update]);
    },
    drop: (docId) => {
      dropped.push(docId);
    },
  };
}

// Real setImmediate lets awaited steps settle while setTimeout is faked.
export const settle = async () => {
  for (let i = 0; i < 5; i++) await new Promise<void>((r) => setImmediate(r));
};

export function harness(options: Partial<VaultSyncClientOptions> = {}) {
  const sockets: FakeSocket[] = [];
  const statuses: string[] = [];
  const api = {
    vaultSyncToken: vi.fn(async (_vaultId: string) => ({ token: `tok-${api.vaultSyncToken.mock.calls.length}` })),
    getClientId: () => "origin-1",
    getBaseUrl: () => "http://127.0.0.1:4000",
  };
  const sink = (options.sink as MemorySink | undefined) ?? memorySink();
  const client = new VaultSyncClient({
    api,
    vaultId: "vault-1",
    sink,
    socketFactory: (url) => {
      const s = new FakeSocket(url);
      sockets.push(s);
      return s;
    },
    random: () => 0.5,
    onStatus: (s) => statuses.push(s),
    ...options,
  });
  const last = () => sockets[sockets.length - 1];
  // Start, open and hand over "ready": a synced connection.
  const connect = async () => {
    client.start();
    last().open();
    await settle();
  };
  const ready = async (extra: object = {}) => {
    await connect();
    last().text({ t: "ready", ...extra });
    await settle();
  };
  return { client, api, sink, sockets, statuses, last, connect, ready };
}

// Each test on fake timers, real ones restored after it.
export function onFakeTimers(): void {
  beforeEach(() => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
  });
  afterEach(() => {
    vi.useRealTimers();
    vi.restoreAllMocks();
  });
}
