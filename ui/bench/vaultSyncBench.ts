// Turning sync on for a large vault, and an idle registry pass, measured in
// Node against the team-server double: the sync manager over a vault held in
// memory behind the fake native commands, side by side with bare clients
// doing the same server work (the same note creations six at a time, the
// same document pushes four at a time) and with the listings a pass reads.
import * as Y from "yjs";
import { listTree } from "../src/commands/commands";
import { sha256Text } from "../src/bridge/sha256Text";
import type { BridgeIo } from "../src/bridge/NoteBridge";
import { docIdOf } from "../src/server/records";
import { ServerClient } from "../src/server/ServerClient";
import type { Session } from "../src/store/types";
import { NoteSyncSession } from "../src/sync/noteSyncSession";
import { installMemoryDisk, type MemoryDisk } from "../src/sync/registryTestKit";
import { runPool } from "../src/sync/runPool";
import { VaultScopeManager } from "../src/sync/vaultScope";
import { VaultSyncClient, type VaultSocket } from "../src/sync/vaultSyncClient";
import { VaultSyncManager } from "../src/sync/vaultSyncManager";

type WebSocketCtor = new (url: string) => WebSocket;

export interface VaultSyncFigures {
  notes: number;
  managerMs: number;
  floorMs: number;
  idlePassMs: number;
  listingMs: number;
}

const noteText = (i: number) => `# Note ${i}\n\nmarker-${i}\n`;
const notePath = (i: number) => `n${Math.floor(i / 500)}/note-${i}.md`;

function diskIo(disk: MemoryDisk): BridgeIo {
  return {
    readFile: async (path) => {
      const text = disk.files.get(path);
      if (text === undefined) throw new Error(`could not read ${path}`);
      return text;
    },
    writeFileAtomic: async (path, text) => void disk.files.set(path, text),
    sha256: sha256Text,
    persistence: {
      loadState: async (docId) => ({ snapshot: disk.docs.get(docId) ?? null, updates: [], updateCount: 0 }),
      appendUpdate: async (docId, update) => {
        const had = disk.docs.get(docId);
        disk.docs.set(docId, had ? Y.mergeUpdates([had, update]) : update);
      },
      saveSnapshot: async (docId, snapshot) => void disk.docs.set(docId, snapshot),
    },
  };
}

let teams = 0;
async function team(url: string) {
  const n = ++teams;
  const api = new ServerClient({ baseUrl: url });
  await api.signUp({ name: `Bench ${n}`, email: `bench-${n}-${Date.now()}@example.test`, password: "correct horse battery" });
  const org = await api.createOrganization({ name: `Bench ${n}`, slug: `bench-${n}-${Date.now()}` });
  await api.setActiveOrganization(org.id);
  const session = await api.getSession();
  return { api, orgId: org.id, userId: String((session as { user?: { id?: string } } | null)?.user?.id ?? "") };
}

const until = async (test: () => boolean, ms: number, what: string) => {
  const end = Date.now() + ms;
  while (!test()) {
    if (Date.now() > end) throw new Error(`bench/sync: timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 20));
  }
};

// The manager: sign-in done, sync turned on, until the round is done.
async function managerRun(url: string, count: number, WebSocketImpl: WebSocketCtor) {
  const t = await team(url);
  const files: Record<string, string> = {};
  for (let i = 0; i < count; i++) files[notePath(i)] = noteText(i);
  const disk = installMemoryDisk({ files });
  const manager = new VaultSyncManager({
    api: t.api,
    scopes: new VaultScopeManager(),
    bridgeIo: () => diskIo(disk),
    manifest: () => ({ load: async () => [], save: async () => {} }),
    newSession: (o) => new NoteSyncSession({ ...o, WebSocketPolyfill: WebSocketImpl }),
    newVaultClient: (o) =>
      new VaultSyncClient({
        ...o,
        socketFactory: (u) => {
          const ws = new WebSocketImpl(u) as unknown as VaultSocket & { on(e: string, f: () => void): void };
          ws.on("error", () => {});
          return ws;
        },
      }),
    newAttachments: () => null,
  });
  let phase = "idle";
  manager.setSyncProgressListener((p) => void (phase = p?.phase ?? "idle"));
  const session = { user: { id: t.userId, name: "Bench", email: "bench@example.test" }, activeOrganizationId: t.orgId } as Session;
  const t0 = performance.now();
  const outcome = await manager.enable(session, { orgId: t.orgId, name: "Bench", path: "/bench", epoch: disk.epoch, seedIfEmpty: false });
  if (!outcome.ok) throw new Error(`bench/sync: sync did not turn on: ${outcome.reason}`);
  await until(() => phase === "done" || phase === "error", 60 * 60_000, "the first round");
  const managerMs = performance.now() - t0;
  if (phase !== "done") throw new Error("bench/sync: the first round ended in error");
  return { t, disk, manager, managerMs };
}

// Bare clients: the same creations six at a time, the same pushes four at a time.
async function floorRun(url: string, count: number, WebSocketImpl: WebSocketCtor) {
  const t = await team(url);
  const vaultId = (await t.api.createVault({ name: "Floor", organizationId: t.orgId })).id;
  const items = Array.from({ length: count }, (_, i) => i);
  const ids: string[] = [];
  const t0 = performance.now();
  await runPool(
    items,
    async (i) => {
      ids[i] = docIdOf(await t.api.createNote({ vaultId, relPath: notePath(i), title: `note-${i}`, folderId: null }))!;
    },
    { concurrency: 6 },
  );
  await runPool(
    items,
    async (i) => {
      const doc = new Y.Doc();
      const session = new NoteSyncSession({ api: t.api, doc, docId: ids[i], vaultId, WebSocketPolyfill: WebSocketImpl });
      try {
        await session.whenSynced(10_000);
        doc.getText("content").insert(0, noteText(i));
        if (!(await session.whenFlushed(30_000))) throw new Error("bench/sync: a bare push was not acknowledged");
      } finally {
        session.destroy();
        doc.destroy();
      }
    },
    { concurrency: 4 },
  );
  return performance.now() - t0;
}

const median = (xs: number[]) => {
  const s = [...xs].sort((a, b) => a - b);
  return s[s.length >> 1];
};

export async function measureVaultSync(options: { url: string; notes: number; WebSocketImpl: WebSocketCtor; rounds?: number }): Promise<VaultSyncFigures> {
  const { url, notes, WebSocketImpl } = options;
  const floorMs = await floorRun(url, notes, WebSocketImpl);
  const { t, disk, manager, managerMs } = await managerRun(url, notes, WebSocketImpl);
  try {
    const vaultId = manager.registry.vaultId!;
    const passes: number[] = [];
    const listings: number[] = [];
    for (let r = 0; r < (options.rounds ?? 5); r++) {
      let t0 = performance.now();
      const changed = await manager.registry.pull();
      passes.push(performance.now() - t0);
      if (changed) throw new Error("bench/sync: an idle pass found changes");
      t0 = performance.now();
      await listTree(disk.epoch);
      await Promise.all([t.api.listNoteRegistry(vaultId), t.api.listFolderRegistry(vaultId)]);
      listings.push(performance.now() - t0);
    }
    return { notes, managerMs, floorMs, idlePassMs: median(passes), listingMs: median(listings) };
  } finally {
    await manager.disable();
    disk.core.uninstall();
  }
}
