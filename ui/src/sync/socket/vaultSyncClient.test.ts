// @vitest-environment node
// The client's handshake and the server's messages, against a scripted socket and fake timers.
import { describe, expect, it, vi } from "vitest";
import { ApiError } from "../../server/apiError";
import { DOC_A, DOC_B, FakeSocket, memorySink, settle, harness, onFakeTimers } from "./socketTestKit";
import { encodeVoiceFrame } from "./vaultSyncFrames";

onFakeTimers();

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
