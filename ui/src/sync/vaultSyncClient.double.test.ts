// @vitest-environment node
// The client against the team-server double's /vault-sync on 127.0.0.1.
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import * as Y from "yjs";
import { docIdOf } from "../server/records";
import { ServerClient } from "../server/ServerClient";
import { doubleInstalled, nodeWebSocket, startDouble, type RunningDouble } from "../server/testDouble";
import type { VaultDocStore } from "./vaultDocStore";
import { VaultSyncClient, type VaultDocSink, type VaultSocket, type VaultSyncStatus } from "./vaultSyncClient";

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

function connect(sink: VaultDocSink) {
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
  });
  clients.push(client);
  client.start();
  return { client, statuses, settled };
}

// Skipped until the double's /vault-sync sends the backfill of a hello's
// manifest; until then it answers every hello with a bare "ready".
const doubleBackfills = false;

describe.skipIf(!doubleInstalled || !doubleBackfills)("the vault-wide socket against the double", () => {
  beforeAll(async () => {
    srv = await startDouble();
    WebSocketImpl = await nodeWebSocket();
    owner = new ServerClient({ baseUrl: srv.url });
    await owner.signUp({ name: "Owner", email: `vault-sync-${stamp}@example.test`, password: "correct horse battery" });
    const org = await owner.createOrganization({ name: "Team", slug: `vault-sync-${stamp}` });
    await owner.setActiveOrganization(org.id);
    vaultId = (await owner.createVault({ name: "Team", organizationId: org.id })).id;
    docId = docIdOf(await owner.createNote({ vaultId, relPath: "One.md", title: "One", folderId: null }))!;
    await srv.state.setNoteText(docId, TEXT);
  });
  afterEach(() => {
    for (const c of clients.splice(0)) c.stop();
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
});
