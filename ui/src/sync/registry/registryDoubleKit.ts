// The registry against the team-server double: devices whose vault's disk
// is held in memory behind the fake native commands, on teams of their own.
// "Another member" is a second client acting on the same server vault.
import { afterAll, afterEach, beforeAll, beforeEach, vi } from "vitest";
import { docIdOf, relPathOf } from "../../server/records";
import { ServerClient } from "../../server/ServerClient";
import { startDouble, type RunningDouble } from "../../server/testDouble";
import { signUpWithTeam } from "../../testkit/teamSeed";
import { installMemoryDisk, type DiskInit, type MemoryDisk } from "./registryTestKit";
import { VaultRegistry, type InboundHost } from "./vaultRegistry";

import { VaultScopeManager, type VaultScope } from "../core/vaultScope";

export const stamp = `${process.pid}-${Date.now()}`;
// The double's switches beyond those its typed handle names.
type Faults = RunningDouble["faults"] & {
  delay(path: string | RegExp, ms: number, extra?: object): number;
  add(rule: Record<string, unknown>): number;
  list(): Array<{ id: number; hits: number }>;
};
export const faults = () => srv.faults as Faults;
export let srv: RunningDouble;
let counter = 0;
// Every device of a test is ended after it, so no late checkpoint write of
// one test lands in the next test's disk.
const devices: Device[] = [];

export interface Device {
  api: ServerClient;
  other: ServerClient;
  orgId: string;
  disk: MemoryDisk;
  scopes: VaultScopeManager;
  scope: VaultScope;
  reg: VaultRegistry;
  log: string[];
  toasts: string[];
}

export async function team() {
  const n = ++counter;
  const api = new ServerClient({ baseUrl: srv.url });
  const { orgId } = await signUpWithTeam(api, { name: `U${n}`, email: `u${n}-${stamp}@example.test`, team: { name: `T${n}`, slug: `t${n}-${stamp}` } });
  return { api, orgId, other: new ServerClient({ baseUrl: srv.url, token: api.getToken() }) };
}

export function recordingHost(log: string[], disk: () => MemoryDisk): InboundHost {
  return {
    releaseDoc: async (docId) => void log.push(`release ${docId} @${disk().core.calls.length}`),
    notePathChanged: (docId, from, to) => void log.push(`moved ${docId} ${from} -> ${to}`),
    noteRemoved: (docId, path, trashPath) => void log.push(`removed ${docId} ${path} -> ${trashPath}`),
  };
}

export async function device(init: DiskInit = {}, existing?: Awaited<ReturnType<typeof team>>): Promise<Device> {
  const t = existing ?? (await team());
  const disk = installMemoryDisk(init);
  const scopes = new VaultScopeManager();
  const scope = scopes.begin({ orgId: t.orgId, vaultPath: "/v", vaultEpoch: disk.epoch });
  const log: string[] = [];
  const toasts: string[] = [];
  const reg = new VaultRegistry(t.api, { scopes, retrySleep: async () => {}, toast: (x) => void toasts.push(x) });
  reg.setInboundHost(recordingHost(log, () => disk));
  const d = { ...t, disk, scopes, scope, reg, log, toasts };
  devices.push(d);
  return d;
}

export const reconcile = (d: Device, seedIfEmpty = false) =>
  d.reg.reconcile({ organizationId: d.orgId, vaultName: "Team vault", seedIfEmpty });

export async function serverNotes(d: Device): Promise<Record<string, string>> {
  const { notes } = await d.other.listNoteRegistry(d.reg.vaultId!);
  return Object.fromEntries(notes.map((n) => [relPathOf(n)!, docIdOf(n)!]));
}

// A bound device with these notes registered and, unless told otherwise, marked pushed.
export async function synced(files: Record<string, string>, options: { pushed?: boolean } = {}) {
  const d = await device({ files });
  await reconcile(d);
  if (options.pushed !== false) for (const { docId } of d.reg.mappedNotes()) d.reg.markPushed(docId);
  return d;
}

export const docOf = (d: Device, path: string) => d.reg.getMapping(path)!.docId;

// The double for the suite's tests, and each test's devices ended after it.
export function onTheDouble(): void {
  beforeAll(async () => {
    srv = await startDouble();
  });
  afterAll(() => srv?.stop());
  afterEach(() => {
    for (const d of devices.splice(0)) d.scopes.end(), d.reg.reset();
    srv.faults.clear();
    vi.restoreAllMocks();
  });
  beforeEach(() => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
  });
}
