// @vitest-environment node
// The client's state machine against a scripted socket and fake timers.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ApiError } from "../../server/apiError";
import { VaultSyncClient, type VaultDocSink, type VaultSocket, type VaultSyncClientOptions } from "./vaultSyncClient";
import { encodeDocFrame, encodeVoiceFrame } from "./vaultSyncFrames";

const DOC_A = "0f1e2d3c-4b5a-4968-8776-655443322110";
const DOC_B = "1a2b3c4d-5e6f-4a8b-9c0d-1e2f3a4b5c6d";

class FakeSocket implements VaultSocket {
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

interface MemorySink extends VaultDocSink {
  applied: Array<[string, Uint8Array]>;
  dropped: string[];
}

function memorySink(states: Record<string, Uint8Array | null | Error> = {}, recent: string[] = []): MemorySink {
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
const settle = async () => {
  for (let i = 0; i < 5; i++) await new Promise<void>((r) => setImmediate(r));
};

function harness(options: Partial<VaultSyncClientOptions> = {}) {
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

beforeEach(() => {
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("the opening handshake", () => {
  it("sends the exact hello after the sink is ready, then the stored presence", async () => {
    let markReady!: () => void;
    const sink = memorySink({ [DOC_A]: new Uint8Array([1, 2]), [DOC_B]: null, broken: new Error("unreadable") }, [DOC_B, DOC_A]);
    sink.whenReady = () => new Promise<void>((r) => (markReady = r));
    const h = harness({ sink });
    h.client.setPresence({ docId: DOC_A, name: "Ann", color: "#f00", status: "online", extra: 1 } as never);
    h.client.start();
    expect(h.last().url).toBe("ws://127.0.0.1:4000/vault-sync");
    expect(h.last().binaryType).toBe("arraybuffer");
    h.last().open();
    await settle();
    expect(h.api.vaultSyncToken).toHaveBeenCalledWith("vault-1");
    expect(h.last().sent).toEqual([]);
    markReady();
    await settle();
    expect(h.last().sent).toEqual([
      `{"t":"hello","token":"tok-1","manifest":{"${DOC_A}":"AQI="},"priority":["${DOC_B}","${DOC_A}"],"origin":"origin-1","caps":["voice"]}`,
      `{"t":"presence","docId":"${DOC_A}","name":"Ann","color":"#f00","status":"online"}`,
    ]);
    expect(h.client.backfillSettled()).toBe(false);
  });

  it("a manifest that cannot be built is sent as {}", async () => {
    const sink = memorySink({ [DOC_A]: new Uint8Array([1]) });
    sink.knownDocs = () => {
      throw new Error("no manifest");
    };
    const h = harness({ sink });
    await h.connect();
    expect(h.last().texts()[0].manifest).toEqual({});
  });

  type Interrupt = "refresh" | "close" | "stop";
  it.each<["token" | "manifest", Interrupt]>([
    ["token", "refresh"],
    ["token", "close"],
    ["token", "stop"],
    ["manifest", "refresh"],
    ["manifest", "close"],
    ["manifest", "stop"],
  ])("a socket replaced or closed while awaiting the %s (%s) gets no hello and no presence", async (step, interrupt) => {
    let release!: () => void;
    const gate = new Promise<void>((r) => (release = r));
    const sink = memorySink({ [DOC_A]: new Uint8Array([1]) });
    if (step === "manifest") sink.whenReady = () => gate;
    const h = harness({ sink });
    if (step === "token") {
      h.api.vaultSyncToken.mockImplementationOnce(async () => {
        await gate;
        return { token: "late" };
      });
    }
    h.client.setPresence({ docId: null, name: "Ann", color: "#f00", status: "online" });
    h.client.start();
    const first = h.last();
    first.open();
    await settle();
    if (interrupt === "refresh") h.client.refresh();
    if (interrupt === "close") first.onclose?.({});
    if (interrupt === "stop") h.client.stop();
    // The replacement exists but has not opened yet when the old handshake resumes.
    await vi.advanceTimersByTimeAsync(500);
    expect(h.sockets).toHaveLength(interrupt === "stop" ? 1 : 2);
    release();
    await settle();
    h.client.setPresence({ docId: DOC_A, name: "Ann", color: "#f00", status: "online" });
    expect(h.client.sendVoice({ s: "a", n: 0 }, new Uint8Array(2))).toBe(false);
    expect(h.sockets.map((s) => s.sent)).toEqual(h.sockets.map(() => []));
    expect(first.closed).toBe(true);
  });

  it.each([
    ["a network failure", new TypeError("fetch failed")],
    ["a 403", new ApiError(403, "forbidden")],
  ])("%s on the token of a replaced socket leaves the new connection alone", async (_name, failure) => {
    let fail!: () => void;
    const h = harness();
    h.api.vaultSyncToken.mockImplementationOnce(() => new Promise((_, reject) => (fail = () => reject(failure))));
    h.client.start();
    h.last().open();
    h.client.refresh();
    await vi.advanceTimersByTimeAsync(500);
    h.last().open();
    await settle();
    h.last().text({ t: "ready" });
    fail();
    await settle();
    expect([h.client.getStatus(), h.sockets.length, h.sockets[1].closed]).toEqual(["synced", 2, false]);
    h.client.start();
    expect(h.sockets).toHaveLength(2);
  });

  it("a socket that cannot be created is retried with the status still \"connecting\"", async () => {
    let fail = true;
    const sockets: FakeSocket[] = [];
    const h = harness({
      socketFactory: (url) => {
        if (fail) throw new Error("no sockets today");
        sockets.push(new FakeSocket(url));
        return sockets[sockets.length - 1];
      },
    });
    h.client.start();
    expect(h.statuses).toEqual(["connecting"]);
    fail = false;
    await vi.advanceTimersByTimeAsync(500);
    expect(sockets).toHaveLength(1);
    expect(h.statuses).toEqual(["connecting"]);
  });
});

describe("plain ws: to another machine", () => {
  it("is refused: no socket, status \"error\", the reason logged, no retry", async () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    const h = harness({ wsUrl: "ws://team.example.test/vault-sync" });
    h.client.start();
    await vi.advanceTimersByTimeAsync(120_000);
    expect(h.sockets).toEqual([]);
    expect(h.client.getStatus()).toBe("error");
    expect(h.statuses).toEqual(["error"]);
    expect(error).toHaveBeenCalledTimes(1);
    expect(String(error.mock.calls[0][0])).toMatch(/^\[vault-sync\] refusing an unencrypted connection to team\.example\.test/);
    expect(h.api.vaultSyncToken).not.toHaveBeenCalled();
  });

  // The address the client works out from the server client's base URL.
  it.each([
    ["https://team.example.test/base/", "wss://team.example.test/base/vault-sync"],
    ["https://team.example.test/base/?region=eu#x", "wss://team.example.test/base/vault-sync?region=eu#x"],
    ["http://localhost:4000", "ws://localhost:4000/vault-sync"],
    ["::not a url::", "ws://127.0.0.1:3010/vault-sync"],
  ])("the base URL %s is opened as %s", (base, url) => {
    const h = harness({ api: { vaultSyncToken: async () => ({ token: "t" }), getClientId: () => "o", getBaseUrl: () => base } });
    h.client.start();
    expect(h.sockets.map((s) => s.url)).toEqual([url]);
  });
});

describe("server messages", () => {
  it("\"ready\" reports the empty list, signals idleness, turns \"synced\" and sends the presence, in that order", async () => {
    const order: string[] = [];
    const h = harness({
      onServerEmpty: (ids, truncated) => order.push(`empty ${JSON.stringify(ids)} ${truncated}`),
      onInboundIdle: () => order.push("idle"),
      onStatus: (s) => order.push(`status ${s}`),
    });
    h.client.setPresence({ docId: null, name: "Ann", color: "#f00", status: "away" });
    await h.connect();
    const socket = h.last();
    const send = socket.send.bind(socket);
    socket.send = (d) => {
      order.push(`send ${JSON.parse(d as string).t}`);
      send(d);
    };
    socket.text({ t: "ready", empty: ["", 4, DOC_A], emptyTruncated: "true" });
    expect(order).toEqual(["status connecting", `empty ["${DOC_A}"] false`, "idle", "status synced", "send presence"]);
    expect(h.client.backfillSettled()).toBe(true);
  });

  it("the other messages reach the sink and the callbacks", async () => {
    const seen: unknown[] = [];
    const h = harness({
      onAclChanged: () => seen.push("acl"),
      onRegistryChanged: () => seen.push("registry"),
      onMemberJoined: (name) => seen.push(["member", name]),
      onPresence: (p) => seen.push(p),
    });
    await h.ready();
    const s = h.last();
    s.text({ t: "drop", docId: DOC_A });
    s.text({ t: "reauth" });
    s.text({ t: "registry" });
    s.text({ t: "member", name: "Bo" });
    s.text({ t: "presence", userId: "u2", docId: null, name: "Bo", color: "#0f0", status: "busy" });
    s.text({ t: "presence", userId: "u2", name: "Bo", color: "#0f0", status: "busy" });
    expect(h.sink.dropped).toEqual([DOC_A]);
    expect(seen).toEqual(["acl", "registry", ["member", "Bo"], { userId: "u2", docId: null, name: "Bo", color: "#0f0", status: "busy" }]);
    expect(h.client.getStatus()).toBe("synced");
  });

  it("\"err\" is a lost connection: status \"error\", nothing logged, a reconnect with a fresh token", async () => {
    const log = vi.spyOn(console, "error");
    const h = harness();
    await h.ready();
    h.last().text({ t: "err", message: "unauthorized" });
    expect(h.client.getStatus()).toBe("error");
    expect(h.sockets[0].closed).toBe(true);
    expect(log).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(500);
    expect(h.sockets).toHaveLength(2);
    h.last().open();
    await settle();
    expect(h.last().texts()[0].token).toBe("tok-2");
  });

  it.each<[string, string | Uint8Array | object]>([
    ["text that is not JSON", "{nope"],
    ["JSON that is not an object", "[1,2]"],
    ["an unknown t", `{"t":"surprise"}`],
    ["a drop without a docId", `{"t":"drop"}`],
    ["an err without a message", `{"t":"err"}`],
    ["a presence without a docId key", `{"t":"presence","userId":"u","name":"n","color":"c","status":"s"}`],
    ["a binary frame of zero bytes", new Uint8Array()],
    ["a document frame whose identifier runs past the end", new Uint8Array([0, 36, 1, 2, 3])],
    ["a voice frame whose header is not JSON", new Uint8Array([1, 0, 2, 0x7b, 0x7b])],
    ["a voice frame without u", encodeVoiceFrame({ s: "a", n: 0 }, new Uint8Array(4))!],
    ["binary data that is no buffer", { size: 3 }],
  ])("%s is ignored; the connection and the queue stay as they were", async (_name, data) => {
    const calls: string[] = [];
    const h = harness({
      onVoice: () => calls.push("voice"),
      onPresence: () => calls.push("presence"),
      onInboundProgress: () => calls.push("progress"),
    });
    await h.ready();
    const s = h.last();
    const sentBefore = s.sent.length;
    if (typeof data === "string") s.text(data);
    else if (data instanceof Uint8Array) s.binary(data);
    else s.onmessage?.({ data });
    await settle();
    expect([h.client.getStatus(), s.closed, h.sockets.length, s.sent.length]).toEqual(["synced", false, 1, sentBefore]);
    expect(h.client.inboundProgress()).toEqual({ done: 0, total: 0, queued: 0 });
    expect([h.sink.applied, h.sink.dropped, calls]).toEqual([[], [], []]);
  });
});

describe("document and voice frames", () => {
  it("a document frame of exactly 2 + L bytes hands an empty update to the sink", async () => {
    const h = harness();
    await h.ready();
    h.last().binary(encodeDocFrame(DOC_A, new Uint8Array()));
    await settle();
    expect(h.sink.applied).toEqual([[DOC_A, new Uint8Array()]]);
  });

  it("only frames between the hello and \"ready\" count towards the progress", async () => {
    const progress: Array<[number, number]> = [];
    const idle = vi.fn();
    const h = harness({ onInboundProgress: (d, t) => progress.push([d, t]), onInboundIdle: idle });
    h.client.start();
    h.last().open();
    h.last().binary(encodeDocFrame(DOC_B, new Uint8Array([9]))); // before the hello: live
    await settle();
    expect(idle).toHaveBeenCalledTimes(1);
    h.last().binary(encodeDocFrame(DOC_A, new Uint8Array([1])));
    h.last().binary(encodeDocFrame(DOC_B, new Uint8Array([2])));
    await settle();
    expect(h.client.inboundProgress()).toEqual({ done: 2, total: 2, queued: 0 });
    expect(idle).toHaveBeenCalledTimes(1); // not while backfilling
    h.last().text({ t: "ready" });
    expect(idle).toHaveBeenCalledTimes(2);
    h.last().binary(encodeDocFrame(DOC_A, new Uint8Array([3])));
    await settle();
    expect(h.client.inboundProgress()).toEqual({ done: 2, total: 2, queued: 0 });
    expect(progress).toEqual([[1, 2], [2, 2]]);
    expect(h.sink.applied.map(([id, u]) => [id, u[0]])).toEqual([[DOC_B, 9], [DOC_A, 1], [DOC_B, 2], [DOC_A, 3]]);
    expect(idle).toHaveBeenCalledTimes(3); // also after a live update
  });

  it("an update the sink fails to apply is logged with its identifier and skipped; the progress still advances", async () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    const sink = memorySink();
    const apply = sink.applyUpdate;
    sink.applyUpdate = async (docId, update) => {
      if (docId === DOC_A) throw new Error("disk full");
      return apply(docId, update);
    };
    const progress: Array<[number, number]> = [];
    const h = harness({ sink, onInboundProgress: (d, t) => progress.push([d, t]) });
    await h.connect();
    h.last().binary(encodeDocFrame(DOC_A, new Uint8Array([1])));
    h.last().binary(encodeDocFrame(DOC_B, new Uint8Array([2])));
    await settle();
    expect(error).toHaveBeenCalledWith(`[vault-sync] applyUpdate failed for ${DOC_A}`, expect.any(Error));
    expect(sink.applied.map(([id]) => id)).toEqual([DOC_B]);
    expect(progress).toEqual([[1, 2], [2, 2]]);
    expect(h.client.inboundIdle()).toBe(true);
  });

  it("a received voice frame goes to onVoice with the kept header and its own copy of the audio", async () => {
    const voices: unknown[] = [];
    const h = harness({ onVoice: (v) => voices.push(v) });
    await h.ready();
    h.last().binary(encodeVoiceFrame({ s: "k-1", n: 0, u: "u2", f: 2, fmt: "pcm16", sr: 16000, m: "Bo", x: 1 }, new Uint8Array([1, 0, 2, 0]))!);
    expect(voices).toEqual([{ header: { s: "k-1", n: 0, u: "u2", fmt: "pcm16", sr: 16000, m: "Bo" }, audio: new Uint8Array([1, 0, 2, 0]) }]);
    expect(h.sink.applied).toEqual([]);
  });

  it("sendVoice sends one frame only while ready, never a header of 65,536 bytes or more", async () => {
    const h = harness();
    expect(h.client.sendVoice({ s: "a", n: 0 }, new Uint8Array(2))).toBe(false);
    await h.connect();
    const s = h.last();
    const before = s.sent.length;
    expect(h.client.sendVoice({ s: "a", n: 0 }, new Uint8Array(2))).toBe(false); // hello out, not ready
    s.text({ t: "ready" });
    const huge = { s: "x".repeat(65_536), n: 0 };
    expect(h.client.sendVoice(huge, new Uint8Array(2))).toBe(false);
    expect(s.sent.length).toBe(before);
    expect(h.client.sendVoice({ s: "a", n: 0, fmt: "pcm16", sr: 16000 }, new Uint8Array([5, 6]))).toBe(true);
    expect(s.sent.slice(before)).toEqual([encodeVoiceFrame({ s: "a", n: 0, fmt: "pcm16", sr: 16000 }, new Uint8Array([5, 6]))]);
    h.client.stop();
    expect(h.client.sendVoice({ s: "a", n: 1 }, new Uint8Array(2))).toBe(false);
  });
});

describe("back-pressure", () => {
  // Holds every applyUpdate until the test lets it go.
  function gatedSink() {
    const sink = memorySink({ [DOC_A]: new Uint8Array([7]) });
    const waiting: Array<() => void> = [];
    const apply = sink.applyUpdate;
    sink.applyUpdate = (docId, update) =>
      new Promise((resolve) => waiting.push(() => resolve(apply(docId, update)))).then(() => undefined);
    const releaseOne = async () => {
      waiting.shift()!();
      await settle();
    };
    return { sink, waiting, releaseOne };
  }

  it("past 8,388,608 queued bytes: close, \"connecting\", drain, and only then a fresh hello", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const { sink, waiting, releaseOne } = gatedSink();
    const h = harness({ sink });
    await h.ready();
    const first = h.last();
    first.binary(encodeDocFrame(DOC_A, new Uint8Array(1))); // taken by the drain at once
    first.binary(encodeDocFrame(DOC_B, new Uint8Array(8_388_608))); // queued: exactly at the limit
    expect([first.closed, h.client.getStatus()]).toEqual([false, "synced"]);
    first.binary(encodeDocFrame(DOC_A, new Uint8Array(1))); // one byte past it
    expect([first.closed, h.client.getStatus()]).toEqual([true, "connecting"]);
    expect(first.handlersAtClose).toEqual([null, null, null, null]);
    expect(warn).toHaveBeenCalledWith("[vault-sync] inbound queue at 8388609 bytes — pausing the feed to catch up");
    expect(h.client.sendVoice({ s: "a", n: 0 }, new Uint8Array(2))).toBe(false);

    await releaseOne();
    await releaseOne();
    await vi.advanceTimersByTimeAsync(60_000);
    expect([h.sockets.length, waiting.length, h.client.inboundProgress().queued]).toEqual([1, 1, 0]);
    expect(h.client.inboundIdle()).toBe(false);

    await releaseOne();
    expect(h.sockets).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(500);
    expect(h.sockets).toHaveLength(2);
    expect(h.statuses).toEqual(["connecting", "synced", "connecting"]);
    h.last().open();
    await settle();
    expect(h.last().texts()[0]).toMatchObject({ t: "hello", manifest: { [DOC_A]: "Bw==" } });
    expect(sink.applied.map(([id, u]) => [id, u.byteLength])).toEqual([[DOC_A, 1], [DOC_B, 8_388_608], [DOC_A, 1]]);
  });

  it("a refresh during the pause opens one socket, and the end of the pause opens no second", async () => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
    const { sink, releaseOne } = gatedSink();
    const h = harness({ sink, inboundQueueMaxBytes: 10 });
    await h.ready();
    h.last().binary(encodeDocFrame(DOC_A, new Uint8Array(1)));
    h.last().binary(encodeDocFrame(DOC_A, new Uint8Array(11)));
    expect(h.client.getStatus()).toBe("connecting");
    h.client.refresh();
    await vi.advanceTimersByTimeAsync(500);
    expect(h.sockets).toHaveLength(2);
    await releaseOne();
    await releaseOne();
    await vi.advanceTimersByTimeAsync(60_000);
    expect(h.sockets).toHaveLength(2);
    expect(h.sockets[1].closed).toBe(false);
  });
});

describe("refused access and stopping", () => {
  it("a 403 on the token: \"no-access\", the socket closed, no reconnect, and start does nothing", async () => {
    const h = harness();
    h.api.vaultSyncToken.mockRejectedValueOnce(new ApiError(403, "forbidden"));
    await h.connect();
    expect(h.client.getStatus()).toBe("no-access");
    expect(h.last().closed).toBe(true);
    await vi.advanceTimersByTimeAsync(120_000);
    h.client.start();
    h.client.refresh();
    await vi.advanceTimersByTimeAsync(120_000);
    expect(h.sockets).toHaveLength(1);
    expect(h.statuses).toEqual(["connecting", "no-access"]);
  });

  it.each([
    ["401", new ApiError(401, "signed out")],
    ["500", new ApiError(500, "boom")],
    ["a network failure", new TypeError("fetch failed")],
  ])("a token failure of %s is a lost connection and is retried", async (_name, failure) => {
    const h = harness();
    h.api.vaultSyncToken.mockRejectedValueOnce(failure);
    await h.connect();
    expect(h.client.getStatus()).toBe("error");
    await vi.advanceTimersByTimeAsync(500);
    expect(h.sockets).toHaveLength(2);
  });

  it("stop is final: the queue is emptied, a running apply finishes, nothing reconnects", async () => {
    let release!: () => void;
    const sink = memorySink();
    const apply = sink.applyUpdate;
    sink.applyUpdate = async (id, u) => {
      await new Promise<void>((r) => (release = r));
      return apply(id, u);
    };
    const h = harness({ sink });
    await h.ready();
    h.last().binary(encodeDocFrame(DOC_A, new Uint8Array(1)));
    h.last().binary(encodeDocFrame(DOC_B, new Uint8Array(1)));
    h.client.stop();
    expect(h.client.getStatus()).toBe("idle");
    expect(h.client.inboundProgress().queued).toBe(0);
    expect(h.last().handlersAtClose).toEqual([null, null, null, null]);
    release();
    await settle();
    await vi.advanceTimersByTimeAsync(120_000);
    h.client.start();
    expect(sink.applied.map(([id]) => id)).toEqual([DOC_A]);
    expect(h.sockets).toHaveLength(1);
  });
});

describe("reconnect delays", () => {
  it.each([0, 0.999])("random %s: ten failures never wait over 15 s; \"ready\" brings the next back to 250-500 ms", async (r) => {
    const delays: number[] = [];
    const pending: Array<() => void> = [];
    const h = harness({
      random: () => r,
      setTimeoutImpl: (fn, ms) => {
        delays.push(ms);
        pending.push(fn);
        return pending.length;
      },
      clearTimeoutImpl: () => {},
    });
    h.client.start();
    for (let i = 0; i < 10; i++) {
      h.last().onclose?.({});
      pending.shift()!();
    }
    expect(h.sockets).toHaveLength(11);
    const factor = 0.5 + 0.5 * r;
    expect(delays).toEqual([500, 1000, 2000, 4000, 8000, 15000, 15000, 15000, 15000, 15000].map((d) => d * factor));
    expect(Math.max(...delays)).toBeLessThanOrEqual(15_000);

    h.last().open();
    await settle();
    h.last().text({ t: "ready" });
    h.last().onerror?.({});
    expect(delays[10]).toBeGreaterThanOrEqual(250);
    expect(delays[10]).toBeLessThanOrEqual(500);
    expect(pending).toHaveLength(1);
  });

  it("refresh keeps the attempt count and closes the old socket without hearing from it", async () => {
    const h = harness();
    await h.ready();
    h.last().onclose?.({}); // attempt 0 → 250-500 ms
    await vi.advanceTimersByTimeAsync(375);
    h.last().open();
    await settle();
    const before = h.last();
    h.client.refresh(); // attempt 1 → 500-1000 ms
    expect([before.closed, h.client.getStatus()]).toEqual([true, "connecting"]);
    expect(before.handlersAtClose).toEqual([null, null, null, null]);
    await vi.advanceTimersByTimeAsync(749);
    expect(h.sockets).toHaveLength(2);
    await vi.advanceTimersByTimeAsync(1);
    expect(h.sockets).toHaveLength(3);
  });
});

describe("a connection that goes silent", () => {
  // the probe's clock moves with the faked timers, a second at a time
  function silentHarness() {
    let clock = 0;
    const h = harness({ keepAlive: { now: () => clock } });
    const wait = async (ms: number) => {
      for (let t = 0; t < ms; t += 1000) {
        clock += 1000;
        await vi.advanceTimersByTimeAsync(1000);
      }
    };
    const pings = (s: FakeSocket) => s.texts().filter((m) => m.t === "ping").length;
    return { h, wait, pings };
  }

  it("is probed after 15 s without a frame and, once the server has answered a probe, reconnects when the next goes unanswered", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const { h, wait, pings } = silentHarness();
    await h.ready();
    const first = h.last();
    await wait(14_000);
    expect(pings(first)).toBe(0);
    await wait(1000);
    expect(pings(first)).toBe(1);
    first.text({ t: "pong" });
    // frames keep it alive: no probe while something arrives
    for (let i = 0; i < 3; i++) {
      await wait(10_000);
      first.binary(Uint8Array.of(0, 1, 65));
    }
    expect(pings(first)).toBe(1);
    await wait(15_000);
    expect([pings(first), first.closed]).toEqual([2, false]);
    await wait(15_000);
    expect([first.closed, h.client.getStatus()]).toEqual([true, "error"]);
    expect(warn).toHaveBeenCalledWith("[vault-sync] the connection went silent — reconnecting");
    await wait(1000);
    expect(h.sockets).toHaveLength(2);
  });

  it("stays with a server that never answers a probe, since a quiet vault sends nothing", async () => {
    const { h, wait, pings } = silentHarness();
    await h.ready();
    await wait(120_000);
    expect([h.sockets.length, h.last().closed, h.client.getStatus()]).toEqual([1, false, "synced"]);
    expect(pings(h.last())).toBe(8);
  });

  it("sends no probe before its hello, and none after the client stopped", async () => {
    const { h, wait, pings } = silentHarness();
    h.client.start();
    await wait(60_000);
    expect(h.last().sent).toEqual([]);
    h.last().open();
    await settle();
    h.client.stop();
    await wait(60_000);
    expect(pings(h.last())).toBe(0);
  });
});

describe("applying several documents at once", () => {
  const DOC_C = "2b3c4d5e-6f70-4a81-9b2c-3d4e5f607182";
  // Holds every applyUpdate until the test lets that document's go.
  function heldSink() {
    const sink = memorySink();
    const held: Array<{ docId: string; byte: number; go: () => void }> = [];
    const started: string[] = [];
    sink.applyUpdate = (docId, update) =>
      new Promise<void>((resolve) => {
        started.push(`${docId.slice(0, 2)}${update[0]}`);
        held.push({ docId, byte: update[0], go: resolve });
      });
    const release = async (docId: string) => {
      const i = held.findIndex((h) => h.docId === docId);
      held.splice(i, 1)[0].go();
      await settle();
    };
    return { sink, held, started, release };
  }

  it("keeps each document's updates in arrival order and at most the limit in flight", async () => {
    const s = heldSink();
    const h = harness({ sink: s.sink, applyConcurrency: 3 });
    await h.ready();
    const frame = (docId: string, byte: number) => h.last().binary(encodeDocFrame(docId, new Uint8Array([byte])));
    frame(DOC_A, 1);
    frame(DOC_B, 1);
    frame(DOC_A, 2); // waits for A's first, and holds back what follows
    frame(DOC_C, 1);
    await settle();
    expect(s.started).toEqual(["0f1", "1a1"]);
    await s.release(DOC_A);
    expect(s.started).toEqual(["0f1", "1a1", "0f2", "2b1"]);
    expect(s.held.length).toBe(3);
    frame(DOC_B, 2);
    await settle();
    expect(s.held.length).toBe(3);
    await s.release(DOC_C);
    expect(s.started).toEqual(["0f1", "1a1", "0f2", "2b1"]);
    await s.release(DOC_B);
    expect(s.started.at(-1)).toBe("1a2");
    expect(h.client.inboundIdle()).toBe(false);
    await s.release(DOC_A);
    await s.release(DOC_B);
    expect(h.client.inboundIdle()).toBe(true);
  });
});
