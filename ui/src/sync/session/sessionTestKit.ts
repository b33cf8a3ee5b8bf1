// A note session on a stand-in protocol client, a hand-run clock and a scripted token endpoint.
import { vi } from "vitest";
import * as Y from "yjs";
import { NoteSyncSession, type NoteSyncSessionOptions, type NoteSyncStatus, type SessionTimers, type SocketState, type SyncProvider, type SyncProviderSetup } from "./noteSyncSession";

export class ManualClock implements SessionTimers {
  private at = 1_797_422_400_000;
  private nextId = 1;
  readonly timers = new Map<number, { due: number; fn: () => void }>();

  setTimeout = (fn: () => void, ms: number) => {
    const id = this.nextId++;
    this.timers.set(id, { due: this.at + ms, fn });
    return id;
  };
  clearTimeout = (handle: unknown) => {
    this.timers.delete(handle as number);
  };
  now = () => this.at;

  advance(ms: number) {
    const end = this.at + ms;
    for (;;) {
      const next = [...this.timers.entries()].filter(([, t]) => t.due <= end).sort((a, b) => a[1].due - b[1].due)[0];
      if (!next) break;
      this.timers.delete(next[0]);
      this.at = next[1].due;
      next[1].fn();
    }
    this.at = end;
  }
  delays = () => [...this.timers.values()].map((t) => t.due - this.at).sort((a, b) => a - b);
}

export class StubProvider implements SyncProvider {
  awareness = null;
  isSynced = false;
  socketState: SocketState = "disconnected";
  connects = 0;
  disconnects = 0;
  destroyed = false;
  connectError: Error | null = null;
  disconnectError: Error | null = null;

  constructor(readonly setup: SyncProviderSetup) {}

  connect() {
    this.connects += 1;
    if (this.connectError) throw this.connectError;
  }
  disconnect() {
    this.disconnects += 1;
    if (this.disconnectError) throw this.disconnectError;
  }
  destroy() {
    this.destroyed = true;
  }

  // what the protocol client would report
  socket(state: SocketState) {
    this.socketState = state;
    this.setup.events.socketStatus(state);
    if (state === "disconnected") this.setup.events.disconnected();
  }
  open() {
    this.socket("connecting");
    this.socket("connected");
    return this.setup.token();
  }
  synced() {
    this.isSynced = true;
    this.setup.events.synced();
  }
}

export const b64url = (text: string) => Buffer.from(text).toString("base64url");
export const tokenExpiringIn = (clock: ManualClock, seconds: number) =>
  `${b64url("{}")}.${b64url(JSON.stringify({ exp: Math.floor(clock.now() / 1000) + seconds }))}.sig`;

export function makeSession(overrides: Partial<NoteSyncSessionOptions> & { answers?: Array<{ token: string; readOnly: boolean } | Error> } = {}) {
  const clock = new ManualClock();
  const statuses: NoteSyncStatus[] = [];
  const pendings: boolean[] = [];
  const flushed: number[] = [];
  let provider: StubProvider | null = null;
  const answers = overrides.answers ?? [];
  const api = {
    getBaseUrl: () => "http://127.0.0.1:3999",
    syncToken: vi.fn(async () => {
      const next = answers.length > 1 ? answers.shift()! : (answers[0] ?? { token: tokenExpiringIn(clock, 3600), readOnly: false });
      if (next instanceof Error) throw next;
      return next;
    }),
  };
  const session = new NoteSyncSession({
    api,
    doc: new Y.Doc(),
    docId: "d1",
    vaultId: "v1",
    onStatus: (s) => statuses.push(s),
    onPending: (p) => pendings.push(p),
    onFlushed: () => flushed.push(clock.now()),
    createProvider: (setup) => (provider = new StubProvider(setup)),
    timers: clock,
    random: () => 0,
    ...overrides,
  });
  return { session, clock, statuses, pendings, flushed, api, provider: () => provider! };
}
