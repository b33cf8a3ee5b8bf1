// Turning sync on for a large vault, and an idle registry pass, measured in
// Node against the team-server double: the sync manager over a vault held in
// memory behind the fake native commands, side by side with bare clients
// doing the same server work (the same note creations six at a time, the
// same document pushes four at a time) and with the listings a pass reads.
import * as Y from "yjs";
import { listTree } from "../src/commands/commands";
import { docIdOf } from "../src/server/records";
import { ServerClient } from "../src/server/ServerClient";
import type { Session } from "../src/store/types";
import { NoteSyncSession } from "../src/sync/session/noteSyncSession";
import { installMemoryDisk, type MemoryDisk } from "../src/sync/registry/registryTestKit";
import { runPool, SHARED_SOCKET_PUSH_POOL_SIZE } from "../src/sync/core/runPool";
import { SharedNoteSocket } from "../src/sync/session/sharedNoteSocket";
import { memoryManagerDeps, type WebSocketCtor } from "../src/sync/manager/managerTestKit";
import { VaultSyncManager } from "../src/sync/manager/vaultSyncManager";
import { signUpWithTeam } from "../src/testkit/teamSeed";

// A sync manager on a disk held in memory, its sockets on this process's WebSocket.
const managerOn = (disk: MemoryDisk, api: ServerClient, WebSocketImpl: WebSocketCtor) => new VaultSyncManager(memoryManagerDeps(api, disk, WebSocketImpl));

export interface VaultSyncFigures {
  notes: number;
  managerMs: number;
  floorMs: number;
  idlePassMs: number;
  listingMs: number;
}

const noteText = (i: number) => `# Note ${i}\n\nmarker-${i}\n`;
const notePath = (i: number) => `n${Math.floor(i / 500)}/note-${i}.md`;

let teams = 0;
async function team(url: string) {
  const n = ++teams;
  const api = new ServerClient({ baseUrl: url });
  const { orgId } = await signUpWithTeam(api, { name: `Bench ${n}`, email: `bench-${n}-${Date.now()}@example.test`, team: { name: `Bench ${n}`, slug: `bench-${n}-${Date.now()}` } });
  const session = await api.getSession();
  return { api, orgId, userId: String((session as { user?: { id?: string } } | null)?.user?.id ?? "") };
}

const until = async (test: () => boolean, ms: number, what: string) => {
  const end = Date.now() + ms;
  while (!test()) {
    if (Date.now() > end) throw new Error(`bench/sync: timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 20));
  }
};

// Longer than the manager's re-armed local push (2 s).
const QUIET_MS = 3_000;

// The manager: sign-in done, sync turned on, until the round is done.
async function managerRun(url: string, count: number, WebSocketImpl: WebSocketCtor) {
  const t = await team(url);
  const files: Record<string, string> = {};
  for (let i = 0; i < count; i++) files[notePath(i)] = noteText(i);
  const disk = installMemoryDisk({ files });
  const manager = managerOn(disk, t.api, WebSocketImpl);
  let phase = "idle";
  manager.setSyncProgressListener((p) => void (phase = p?.phase ?? "idle"));
  const session = { user: { id: t.userId, name: "Bench", email: "bench@example.test" }, activeOrganizationId: t.orgId } as Session;
  const t0 = performance.now();
  const outcome = await manager.enable(session, { orgId: t.orgId, name: "Bench", path: "/bench", epoch: disk.epoch, seedIfEmpty: false });
  if (!outcome.ok) throw new Error(`bench/sync: sync did not turn on: ${outcome.reason}`);
  await until(() => phase === "done" || phase === "error", 60 * 60_000, "the first round");
  const managerMs = performance.now() - t0;
  if (phase !== "done") throw new Error("bench/sync: the first round ended in error");
  // An idle pass is measured once nothing else runs: "done" must hold a
  // while, so that no run that follows it shares the measured passes' time.
  let doneSince = performance.now();
  manager.setSyncProgressListener((p) => {
    const next = p?.phase ?? "idle";
    if (next !== "done") doneSince = Infinity;
    else if (phase !== "done") doneSince = performance.now();
    phase = next;
  });
  await until(() => phase === "done" && performance.now() - doneSince > QUIET_MS, 60 * 60_000, "a quiet vault after the first round");
  return { t, disk, manager, managerMs };
}

// Bare clients: the same creations six at a time, the same pushes as many at a
// time over one shared socket as the manager's runs.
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
  const socket = new SharedNoteSocket();
  await runPool(
    items,
    async (i) => {
      const doc = new Y.Doc();
      const session = new NoteSyncSession({ api: t.api, doc, docId: ids[i], vaultId, WebSocketPolyfill: WebSocketImpl, createProvider: socket.providers });
      try {
        await session.whenSynced(10_000);
        doc.getText("content").insert(0, noteText(i));
        if (!(await session.whenFlushed(30_000))) throw new Error("bench/sync: a bare push was not acknowledged");
      } finally {
        session.destroy();
        doc.destroy();
      }
    },
    { concurrency: SHARED_SOCKET_PUSH_POOL_SIZE },
  );
  socket.destroy();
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
    for (let r = 0; r < (options.rounds ?? 9); r++) {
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

// --- the fault run: two devices of one member and the double, with outside
// edits, new notes and moves on both disks, deletes by another client, 5xx
// answers, dropped sockets and offline periods. Every edit adds a unique
// marker line; at the end no marker may be lost (in no note and in no
// trash), none doubled, and nothing trashed that the server did not delete.

export interface VaultFaultFigures {
  markers: number;
  events: Record<string, number>;
  lost: string[];
  duplicated: string[];
  wrongfulTrash: string[];
  settled: boolean;
  // where a disk and the server still differed at the end, when they did
  disagreements: string[];
  // notes another client deleted while a device held text the server never
  // confirmed: that device keeps them on its disk only, reported as orphans
  orphans: string[];
}

export interface FaultServer {
  url: string;
  state: Record<string, any>; // eslint-disable-line @typescript-eslint/no-explicit-any
  faults: { status(path: string, status: number, extra?: object): number; clear(): void };
}

const markersIn = (text: string) => text.match(/marker-[a-z]+-\d+/g) ?? [];
const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));

interface NativeBridgeLike {
  invoke(command: string, args?: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: (payload: unknown) => void): () => void;
}
const ipc = globalThis as unknown as { __CORVELLE_IPC__: NativeBridgeLike };

export async function runVaultFaults(options: { server: FaultServer; seconds: number; WebSocketImpl: WebSocketCtor }): Promise<VaultFaultFigures> {
  const { server, WebSocketImpl } = options;
  let seed = 7;
  const random = () => (seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648;
  const pick = <T>(xs: T[]): T | undefined => (xs.length ? xs[Math.floor(random() * xs.length)] : undefined);
  const t = await team(server.url);
  const vaultId = (await t.api.createVault({ name: "Faults", organizationId: t.orgId })).id;
  let counter = 0;
  let moves = 0;
  const written = new Set<string>();
  const marker = (who: string) => {
    const m = `marker-${who}-${++counter}`;
    written.add(m);
    return m;
  };
  const seedFiles: Record<string, string> = {};
  for (let i = 0; i < 12; i++) seedFiles[`f${i % 3}/n${i}.md`] = `# N${i}\n\n${marker("seed")}\n`;

  // Each device has its own disk; native calls go to the disk whose epoch they carry.
  const diskA = installMemoryDisk({ files: seedFiles, epoch: 1 });
  const ipcA = ipc.__CORVELLE_IPC__;
  const diskB = installMemoryDisk({ epoch: 2 });
  const ipcB = ipc.__CORVELLE_IPC__;
  ipc.__CORVELLE_IPC__ = {
    invoke: (command, args = {}) => (args.expectedEpoch === 2 ? ipcB : ipcA).invoke(command, args),
    listen: (event, handler) => ipcA.listen(event, handler),
  };
  const device = (name: string, disk: MemoryDisk, api: ServerClient) => {
    const manager = managerOn(disk, api, WebSocketImpl);
    let phase = "idle";
    manager.setSyncProgressListener((p) => void (phase = p?.phase ?? "idle"));
    return { name, disk, manager, phase: () => phase };
  };
  const second = new ServerClient({ baseUrl: server.url, token: t.api.getToken() });
  const devices = [device("a", diskA, t.api), device("b", diskB, second)];
  const session = { user: { id: t.userId, name: "Bench", email: "bench@example.test" }, activeOrganizationId: t.orgId } as Session;
  const events: Record<string, number> = {};
  const fired = (what: string) => void (events[what] = (events[what] ?? 0) + 1);
  const deletedMarkers = new Set<string>();
  // where each marker was written, for the report of a lost one
  const writtenAt = new Map<string, string>();
  // per device, the paths of notes another client deleted
  const deletedPaths = new Map(devices.map((d) => [d.name, new Set<string>()]));
  // and their documents: a device may have moved one since
  const deletedDocs = new Set<string>();
  try {
    for (const d of devices) {
      const outcome = await d.manager.enable(session, { orgId: t.orgId, name: "Faults", path: `/faults-${d.name}`, epoch: d.disk.epoch, seedIfEmpty: false });
      if (!outcome.ok) throw new Error(`bench/sync: fault run device ${d.name}: ${outcome.reason}`);
      await until(() => d.phase() === "done" || d.phase() === "error", 120_000, `device ${d.name}'s first round`);
    }
    const notesOn = (disk: MemoryDisk) => [...disk.files.keys()].filter((p) => p.endsWith(".md"));
    const end = Date.now() + options.seconds * 1000;
    while (Date.now() < end) {
      const d = pick(devices)!;
      const roll = random();
      if (roll < 0.35) {
        const path = pick(notesOn(d.disk));
        if (path) {
          const m = marker("edit");
          d.disk.files.set(path, `${d.disk.files.get(path)}${m}\n`);
          writtenAt.set(m, `${d.name}:${path}`);
          if (deletedPaths.get(d.name)!.has(path)) deletedMarkers.add(m);
          d.manager.handleLocalFilesChanged([{ path, kind: "modified" }]);
          fired("outside edit");
        }
      } else if (roll < 0.5) {
        const path = `f${Math.floor(random() * 3)}/new-${counter + 1}.md`;
        const m = marker("new");
        d.disk.files.set(path, `# New\n\n${m}\n`);
        writtenAt.set(m, `${d.name}:${path}`);
        d.manager.handleLocalFilesChanged([{ path, kind: "modified" }]);
        fired("new note");
      } else if (roll < 0.6) {
        const from = pick(notesOn(d.disk).filter((p) => d.manager.registry.getMapping(p)));
        if (from) {
          const to = `f${Math.floor(random() * 3)}/moved-${++moves}.md`;
          d.disk.files.set(to, d.disk.files.get(from)!);
          d.disk.files.delete(from);
          d.disk.ids.delete(from);
          d.manager.handleLocalFilesChanged([{ path: from, kind: "removed" }, { path: to, kind: "modified" }]);
          fired("outside move");
        }
      } else if (roll < 0.65) {
        // the driver reads the double directly: its own calls are not the ones under fault
        const victim = pick(server.state.notesOf(vaultId) as Array<{ id: string }>);
        const docId = victim?.id;
        if (docId) {
          for (const m of markersIn(server.state.noteText(docId))) deletedMarkers.add(m);
          // and what each disk holds of it: text not yet on the server, and
          // what is typed there before the deletion arrives, goes to the trash too
          for (const dev of devices) {
            const at = dev.manager.registry.pathForDocId(docId);
            if (at === null) continue;
            deletedPaths.get(dev.name)!.add(at);
            for (const m of markersIn(dev.disk.files.get(at) ?? "")) deletedMarkers.add(m);
          }
          deletedDocs.add(docId);
          server.state.deleteNoteAs(t.userId, docId);
          fired("delete by another client");
        }
      } else if (roll < 0.75) {
        server.faults.status("/api/*", 503, { times: 3 });
        fired("5xx");
      } else if (roll < 0.85) {
        server.state.vaultSync.dropSockets();
        server.state.dropSyncSockets();
        fired("dropped sockets");
      } else if (roll < 0.9) {
        server.state.setUserOffline(t.userId, true);
        await sleep(1500);
        server.state.setUserOffline(t.userId, false);
        fired("offline period");
      }
      await sleep(200 + random() * 300);
    }
    server.faults.clear();
    server.state.setUserOffline(t.userId, false);
    // quiet: every device pulls until both disks equal the server's tree
    const serverTree = async () => {
      const notes = server.state.notesOf(vaultId) as Array<{ id: string; relPath: string }>;
      return new Map(notes.map((n) => [n.relPath, server.state.noteText(n.id) as string]));
    };
    // Such a note is meant to stay on that disk and nowhere else, so it is
    // no disagreement; its markers still count as kept.
    const keptOrphans = (d: (typeof devices)[number]) =>
      new Set(
        d.manager.registry
          .failures()
          .filter((f) => f.kind === "orphan" && f.docId !== null && deletedDocs.has(f.docId))
          .map((f) => f.path),
      );
    const differences = async () => {
      const tree = await serverTree();
      const out: string[] = [];
      for (const d of devices) {
        const local = new Set(notesOn(d.disk));
        const orphans = keptOrphans(d);
        for (const [p, text] of tree) {
          if (!local.has(p)) out.push(`${d.name}: ${p} is on the server only`);
          else if (d.disk.files.get(p) !== text) out.push(`${d.name}: ${p} differs: ${JSON.stringify(d.disk.files.get(p))} here, ${JSON.stringify(text)} on the server`);
        }
        for (const p of local) if (!tree.has(p) && !orphans.has(p)) out.push(`${d.name}: ${p} is on this disk only: ${JSON.stringify(d.disk.files.get(p))}`);
      }
      return out;
    };
    const agree = async () => (await differences()).length === 0;
    let settled = false;
    const quietEnd = Date.now() + 90_000;
    while (Date.now() < quietEnd) {
      for (const d of devices) d.manager.retrySync();
      await sleep(2000);
      if (await agree()) {
        settled = true;
        break;
      }
    }
    // markers: every one written must be in a note or a trash, and in no
    // note of the server's tree twice
    const everywhere = new Map<string, number>();
    const where = new Map<string, string[]>();
    const tree = await serverTree();
    for (const [path, text] of tree) {
      for (const m of markersIn(text)) {
        everywhere.set(m, (everywhere.get(m) ?? 0) + 1);
        where.set(m, [...(where.get(m) ?? []), path]);
      }
    }
    const seen = new Set<string>(everywhere.keys());
    const wrongfulTrash: string[] = [];
    for (const d of devices) {
      for (const [path, text] of d.disk.trash) {
        const ms = markersIn(text);
        for (const m of ms) seen.add(m);
        // a blank placeholder of a note deleted before its text came displaces nobody's text
        if (ms.length > 0 && !ms.some((m) => deletedMarkers.has(m))) wrongfulTrash.push(`${d.name}:${path}: ${JSON.stringify(text)}`);
      }
      for (const p of notesOn(d.disk)) for (const m of markersIn(d.disk.files.get(p)!)) seen.add(m);
    }
    const lost = [...written]
      .filter((m) => !seen.has(m))
      .map((m) => `${m} (written on ${writtenAt.get(m) ?? "both disks, at the start"}${deletedMarkers.has(m) ? "; in a note another client deleted" : ""})`);
    const duplicated: string[] = [];
    for (const [m, n] of everywhere) if (n > 1) duplicated.push(`${m} ×${n} in ${where.get(m)!.join(", ")}`);
    const disagreements = settled ? [] : await differences();
    const orphans = devices.flatMap((d) => [...keptOrphans(d)].map((p) => `${d.name}:${p}: ${JSON.stringify(d.disk.files.get(p))}`));
    return { markers: written.size, events, lost, duplicated, wrongfulTrash, settled, disagreements, orphans };
  } finally {
    for (const d of devices) await d.manager.disable();
    diskA.core.uninstall();
    diskB.core.uninstall();
  }
}
