// The sync manager against the team-server double: devices whose vault's
// disk and stored documents are in memory behind the fake native commands,
// with real per-note sessions and the vault socket over 127.0.0.1, on teams
// of their own. "Another member" is a second client on the same server vault.
import { afterAll, afterEach, beforeAll, beforeEach, expect, vi } from "vitest";
import { signUpWithTeam } from "../../testkit/teamSeed";
import { NoteBridge } from "../../bridge/NoteBridge";
import { docIdOf } from "../../server/records";
import { ServerClient } from "../../server/ServerClient";
import { nodeWebSocket, startDouble, type RunningDouble } from "../../server/testDouble";
import type { Session } from "../../store/types";
import { Awareness } from "y-protocols/awareness";
import { type NoteSyncSessionOptions, type NoteSyncStatus } from "../session/noteSyncSession";
import { installMemoryDisk, type MemoryDisk } from "../registry/registryTestKit";
import type { VaultDocStore } from "../docs/vaultDocStore";
import { memoryDiskIo, memoryManagerDeps } from "./managerTestKit";
import { VaultSyncManager, type ManagedSession, type SyncManagerDeps } from "./vaultSyncManager";

export const stamp = `${process.pid}-${Date.now()}`;
export let srv: RunningDouble;
export let WebSocketImpl: new (url: string) => WebSocket;
let counter = 0;
const managers: VaultSyncManager[] = [];
export const bridges: NoteBridge[] = [];

export const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));

export async function until(what: string, test: () => boolean | Promise<boolean>, ms = 15_000): Promise<void> {
  const end = Date.now() + ms;
  while (!(await test())) {
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await sleep(25);
  }
}

export async function team() {
  const n = ++counter;
  const api = new ServerClient({ baseUrl: srv.url });
  const { user, orgId } = await signUpWithTeam(api, { name: `M${n}`, email: `m${n}-${stamp}@example.test`, team: { name: `T${n}`, slug: `m${n}-${stamp}` } });
  const vaultId = (await api.createVault({ name: "Team", organizationId: orgId })).id;
  const userId = (user as { user?: { id?: string } }).user?.id ?? (await api.getSession())?.user?.id;
  return { api, orgId, vaultId, userId: String(userId), other: new ServerClient({ baseUrl: srv.url, token: api.getToken() }) };
}

export type Team = Awaited<ReturnType<typeof team>>;

export interface Device {
  t: Team;
  disk: MemoryDisk;
  manager: VaultSyncManager;
  statuses: string[];
  session: Session;
}

export function device(t: Team, files: Record<string, string>, extra: Partial<SyncManagerDeps> = {}, onDisk?: MemoryDisk): Device {
  // a restarted program finds the disk it left
  const disk = onDisk ?? installMemoryDisk({ files });
  const manager = new VaultSyncManager({
    ...memoryManagerDeps(t.api, disk, WebSocketImpl),
    closeEditorBridge: async () => {},
    ...extra,
  });
  managers.push(manager);
  const statuses: string[] = [];
  manager.setStatusListener((s) => void statuses.push(s));
  const session: Session = { user: { id: t.userId, name: "Me", email: "me@example.test" }, activeOrganizationId: t.orgId } as Session;
  return { t, disk, manager, statuses, session };
}

export async function enable(d: Device) {
  const outcome = await d.manager.enable(d.session, { orgId: d.t.orgId, name: "Team", path: "/v", epoch: d.disk.epoch, seedIfEmpty: false });
  expect(outcome).toMatchObject({ ok: true });
}

// The editor's side of opening a note: the bridge under the id the manager
// names, without seeding from the file when the server will supply it.
export async function openInEditor(d: Device, path: string) {
  const docId = await d.manager.documentIdFor(path, d.disk.ids.get(path) ?? "index-id");
  const bridge = await NoteBridge.open(memoryDiskIo(d.disk), { docId, path, seedFromFile: !d.manager.willSync(path) });
  bridges.push(bridge);
  const opened = await d.manager.openDoc(bridge, path);
  return { docId, bridge, opened };
}

export async function serverNote(t: Team, relPath: string, text: string): Promise<string> {
  const docId = docIdOf(await t.other.createNote({ vaultId: t.vaultId, relPath, title: relPath, folderId: null }))!;
  if (text) await srv.state.setNoteText(docId, text);
  return docId;
}

// A session whose server the test answers by hand.
export class ScriptedSession implements ManagedSession {
  readonly awareness: Awareness;
  status: NoteSyncStatus = "error";
  readOnly = false;
  isSynced = false;
  pending = false;
  private waiters: Array<() => void> = [];
  constructor(private readonly o: NoteSyncSessionOptions) {
    this.awareness = new Awareness(o.doc);
  }
  whenSynced(ms = 10_000): Promise<void> {
    if (this.isSynced) return Promise.resolve();
    return new Promise((r) => {
      this.waiters.push(r);
      setTimeout(r, ms);
    });
  }
  async whenFlushed(): Promise<boolean> {
    return true;
  }
  refreshAccess(): void {}
  destroy(): void {
    this.awareness.destroy();
  }
  answer({ readOnly }: { readOnly: boolean }): void {
    this.readOnly = readOnly;
    this.status = readOnly ? "read-only" : "synced";
    this.o.onStatus?.(this.status);
    this.isSynced = true;
    for (const w of this.waiters.splice(0)) w();
  }
}

// The manager's own timers, fired by the test.
export function handTimers() {
  let next = 1;
  const armed = new Map<number, { fn: () => void; ms: number }>();
  return {
    setTimeout: (fn: () => void, ms: number) => (armed.set(next, { fn, ms }), next++),
    clearTimeout: (id: unknown) => void armed.delete(id as number),
    delays: () => [...armed.values()].map((t) => t.ms).sort((a, b) => a - b),
    fire(ms: number) {
      for (const [id, t] of [...armed]) if (t.ms === ms) armed.delete(id), t.fn();
    },
  };
}

export const storeOf = (m: VaultSyncManager) => (m as unknown as { docStore: VaultDocStore | null }).docStore!;
export const count = (text: string, part: string) => text.split(part).length - 1;

// A state-vector manifest that outlives the device, as the program's does across a restart.
export function keptStateVectors() {
  const kept = new Map<string, Uint8Array>();
  const manifest = () => ({
    load: async () => [...kept].map(([docId, stateVector]) => ({ docId, stateVector })),
    save: async (entries: Array<[string, Uint8Array]>) => void entries.forEach(([docId, sv]) => kept.set(docId, sv)),
  });
  return { kept, manifest };
}


// The double for the suite's tests; each test's managers and bridges end after it.
export function onTheDouble(): void {
  beforeAll(async () => {
    srv = await startDouble();
    WebSocketImpl = await nodeWebSocket();
  });
  afterAll(() => srv?.stop());
  beforeEach(() => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
  });
  afterEach(async () => {
    for (const m of managers.splice(0)) await m.disable();
    for (const b of bridges.splice(0)) b.destroy();
    srv.faults.clear();
    vi.restoreAllMocks();
  });
}
