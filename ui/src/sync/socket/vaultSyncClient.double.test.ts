// @vitest-environment node
// The client against the team-server double's /vault-sync on 127.0.0.1.
import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import { signUpWithTeam } from "../../testkit/teamSeed";
import * as Y from "yjs";
import { docIdOf } from "../../server/records";
import { ServerClient } from "../../server/ServerClient";
import { doubleInstalled, nodeWebSocket, startDouble, type RunningDouble } from "../../server/testDouble";
import type { VaultDocStore } from "../docs/vaultDocStore";
import { VaultSyncClient, type VaultDocSink, type VaultSocket, type VaultSyncClientOptions, type VaultSyncStatus } from "./vaultSyncClient";

// The real store must stay usable as this client's sink.
const storeIsASink: VaultDocStore extends VaultDocSink ? true : false = true;

const stamp = `${process.pid}-${Date.now()}`;
const TEXT = "Written on the server before this client connected.";

let srv: RunningDouble;
let owner: ServerClient;
let vaultId: string;
let docId: string;
let WebSocketImpl: new (url: string) => WebSocket;
const clients: VaultSyncClient[] = [];

// Documents kept as plain Y.Docs: enough to see what the feed delivered.
function memorySink(docs = new Map<string, Y.Doc>()) {
  const sink: VaultDocSink = {
    knownDocs: () => [...docs.keys()],
    stateVector: async (id) => (docs.has(id) ? Y.encodeStateVector(docs.get(id)!) : null),
    recentDocs: () => [],
    applyUpdate: async (id, update) => {
      if (!docs.has(id)) docs.set(id, new Y.Doc());
      Y.applyUpdate(docs.get(id)!, update);
    },
    drop: (id) => void docs.delete(id),
  };
  return { sink, docs };
}

function connect(sink: VaultDocSink, options: Partial<VaultSyncClientOptions> = {}) {
  const statuses: VaultSyncStatus[] = [];
  let settle!: () => void;
  const settled = new Promise<void>((resolve) => (settle = resolve));
  const client: VaultSyncClient = new VaultSyncClient({
    api: owner,
    vaultId,
    sink,
    socketFactory: (url) => new WebSocketImpl(url) as unknown as VaultSocket,
    onStatus: (s) => statuses.push(s),
    // Idle after "ready" means the backfill has been applied.
    onInboundIdle: () => client.backfillSettled() && settle(),
    ...options,
  });
  clients.push(client);
  client.start();
  return { client, statuses, settled };
}

describe.skipIf(!doubleInstalled)("the vault-wide socket against the double", () => {
  beforeAll(async () => {
    srv = await startDouble();
    WebSocketImpl = await nodeWebSocket();
    owner = new ServerClient({ baseUrl: srv.url });
    const { orgId } = await signUpWithTeam(owner, { name: "Owner", email: `vault-sync-${stamp}@example.test`, team: { name: "Team", slug: `vault-sync-${stamp}` } });
    vaultId = (await owner.createVault({ name: "Team", organizationId: orgId })).id;
    docId = docIdOf(await owner.createNote({ vaultId, relPath: "One.md", title: "One", folderId: null }))!;
    await srv.state.setNoteText(docId, TEXT);
  });
  afterEach(() => {
    for (const c of clients.splice(0)) c.stop();
    vi.restoreAllMocks();
  });
  afterAll(() => srv?.stop());

  it("hello, backfill frames, \"ready\": the note's text is in the sink and the status is \"synced\"", async () => {
    expect(storeIsASink).toBe(true);
    const { sink, docs } = memorySink();
    const { client, statuses, settled } = connect(sink);
    await settled;
    expect(statuses).toEqual(["connecting", "synced"]);
    expect(docs.get(docId)?.getText("content").toString()).toBe(TEXT);
    expect(client.inboundProgress()).toEqual({ done: 1, total: 1, queued: 0 });
  });

  it("a connection that goes half-open after answering a probe is noticed and replaced", async () => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
    const { sink } = memorySink();
    let sockets = 0;
    const { client, statuses, settled } = connect(sink, {
      keepAlive: { intervalMs: 150 },
      socketFactory: (url) => (sockets++, new WebSocketImpl(url) as unknown as VaultSocket),
    });
    await settled;
    // a quiet vault: the double answers the probe, so the connection stays
    await new Promise((r) => setTimeout(r, 600));
    expect([sockets, client.getStatus()]).toEqual([1, "synced"]);
    expect(srv.state.vaultSync.muteSockets({ vaultId })).toBe(1);
    const end = Date.now() + 5000;
    while (!(sockets === 2 && client.getStatus() === "synced") && Date.now() < end) await new Promise((r) => setTimeout(r, 20));
    expect([sockets, client.getStatus()]).toEqual([2, "synced"]);
    expect(statuses).toContain("error");
  });

  it("a manifest that already holds the note gets no frame for it", async () => {
    const first = memorySink();
    await connect(first.sink).settled;
    const { sink, docs } = memorySink(first.docs);
    const applied: string[] = [];
    const apply = sink.applyUpdate;
    sink.applyUpdate = (id, update) => (applied.push(id), apply(id, update));
    const { client, settled } = connect(sink);
    await settled;
    expect(client.getStatus()).toBe("synced");
    expect(applied).toEqual([]);
    expect(docs.get(docId)?.getText("content").toString()).toBe(TEXT);
  });

  it("frames the client cannot read are ignored and the backfill still arrives", async () => {
    srv.state.vaultSync.faults.malformed = true;
    try {
      const { sink, docs } = memorySink();
      const { client, settled } = connect(sink);
      await settled;
      expect(client.getStatus()).toBe("synced");
      expect([...docs.keys()]).toEqual([docId]);
      expect(docs.get(docId)?.getText("content").toString()).toBe(TEXT);
    } finally {
      srv.state.vaultSync.faults.malformed = false;
    }
  });

  it("a feed past the queue limit is paused, drained, and resumed by a fresh hello to the server's text", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const bulkId = docIdOf(await owner.createNote({ vaultId, relPath: "Bulk.md", title: "Bulk", folderId: null }))!;
    const { sink, docs } = memorySink();
    // The sink holds every live update until the feed has been paused.
    let resume!: () => void;
    const paused = new Promise<void>((r) => (resume = r));
    const apply = sink.applyUpdate;
    let live = false;
    sink.applyUpdate = async (id, update) => {
      if (live) await paused;
      return apply(id, update);
    };
    let resynced!: () => void;
    const synced = new Promise<void>((r) => (resynced = r));
    const statuses: VaultSyncStatus[] = [];
    const { settled } = connect(sink, {
      inboundQueueMaxBytes: 256 * 1024,
      onStatus: (s) => {
        statuses.push(s);
        if (s === "connecting" && live) resume();
        if (s === "synced" && statuses.length > 2) resynced();
      },
    });
    await settled;
    live = true;
    await srv.state.vaultSync.bulkSend(vaultId, { bytes: 1024 * 1024, docId: bulkId });
    await synced;
    expect(statuses).toEqual(["connecting", "synced", "connecting", "synced"]);
    expect(warn).toHaveBeenCalledWith(expect.stringMatching(/^\[vault-sync\] inbound queue at \d+ bytes — pausing the feed to catch up$/));
    const serverText = srv.state.noteText(bulkId);
    expect(serverText.length).toBeGreaterThan(1024 * 1024 - 2 * 64 * 1024);
    // Live relays of the last inserts may still be draining.
    await vi.waitFor(() => expect(docs.get(bulkId)?.getText("content").toString()).toBe(serverText));
  });
});
