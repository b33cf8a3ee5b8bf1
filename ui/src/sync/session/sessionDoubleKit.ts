// Note sessions against the team-server double: one owner's vault on a
// double started for the file, notes made in it on demand, and whatever a
// test opens closed after it, newest first.
import { afterAll, afterEach, beforeAll } from "vitest";
import { docIdOf } from "../../server/records";
import type { ServerClient } from "../../server/ServerClient";
import { nodeWebSocket, ownerWithVault, startDouble, type RunningDouble } from "../../server/testDouble";

export let srv: RunningDouble;
export let owner: ServerClient;
export let vaultId: string;
export let WebSocketPolyfill: unknown;
const stamp = `${process.pid}-${Date.now()}`;
const open: Array<{ destroy(): void }> = [];
let noteCount = 0;

export function onSessionDouble(label: string): void {
  beforeAll(async () => {
    srv = await startDouble();
    WebSocketPolyfill = await nodeWebSocket();
    ({ owner, vaultId } = await ownerWithVault(srv, `${label}-${stamp}`));
  });
  afterEach(() => {
    srv.faults.clear();
    for (const s of open.splice(0).reverse()) s.destroy();
  });
  afterAll(() => srv?.stop());
}

export function closedAfterTest<T extends { destroy(): void }>(thing: T): T {
  open.push(thing);
  return thing;
}

export async function newNote(): Promise<string> {
  noteCount += 1;
  const name = `N${noteCount}`;
  const note = await owner.createNote({ vaultId, relPath: `${name}.md`, title: name, folderId: null });
  return docIdOf(note)!;
}

export async function until(what: string, cond: () => boolean, timeoutMs = 10_000): Promise<void> {
  const end = Date.now() + timeoutMs;
  while (!cond()) {
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 10));
  }
}

export const requests = (method: string, path: string) =>
  (srv.state.requests as Array<{ method: string; path: string }>).filter((r) => r.method === method && r.path === path).length;
