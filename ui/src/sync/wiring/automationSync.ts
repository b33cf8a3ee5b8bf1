// Handles through which the end-to-end tests and benchmarks run parts of a
// vault's synchronisation by hand, for a vault the sync manager does not
// sync: the vault-wide socket feeding a document store over the open vault,
// with the document-to-path map given by the caller, and one note bound to a
// live session in the editor. While the manager has sync on they refuse, and
// stopping gives the editor back to the manager. `managerState` reads the
// manager's own state. Loaded only while a WebDriver session controls the
// page; every result is plain JSON.
import { authSession } from "../../auth/AuthSession";
import { nativeBridgeIo, noteBridges, type NoteBridge } from "../../bridge";
import { connectPaneDocSync, type OpenedDoc, type PaneDocSync } from "../../editor/pane/docSync";
import { useApp } from "../../store";
import { Awareness } from "y-protocols/awareness";
import { vaultSync } from "./connectVaultSync";
import { NoteSyncSession } from "../session/noteSyncSession";
import { nativeManifest } from "../docs/stateVectorManifest";
import { VaultDocStore } from "../docs/vaultDocStore";
import { VaultSyncClient } from "../socket/vaultSyncClient";

export interface DocPath {
  docId: string;
  path: string;
}

export interface StartRequest {
  vaultId: string;
  docs?: DocPath[];
  inboundQueueMaxBytes?: number;
}

export interface BindRequest {
  vaultId: string;
  docId: string;
  path: string;
}

interface Running {
  vaultId: string;
  epoch: number | null;
  store: VaultDocStore;
  client: VaultSyncClient;
}

interface Bound extends BindRequest {
  session: NoteSyncSession | null;
}

const paths = new Map<string, string>();
let running: Running | null = null;
let bound: Bound | null = null;
let local: Awareness | null = null;

function openVaultEpoch(): number | null {
  const vault = useApp.getState().vault;
  if (!vault) throw new Error("no vault is open");
  return vault.epoch ?? null;
}

function addPaths(docs: DocPath[] | undefined): number {
  for (const d of docs ?? []) {
    if (typeof d?.docId !== "string" || typeof d?.path !== "string" || !d.docId || !d.path) {
      throw new Error(`a mapping needs a docId and a path: ${JSON.stringify(d)}`);
    }
    paths.set(d.docId, d.path);
  }
  return paths.size;
}

function destroySession(): void {
  const session = bound?.session;
  if (!bound || !session) return;
  bound.session = null;
  session.destroy();
}

function localAwareness(bridge: NoteBridge): OpenedDoc {
  local?.destroy();
  local = new Awareness(bridge.doc);
  return { awareness: local, readOnly: false, status: "offline" };
}

// The bound note's editor bridge is the session's document. It is kept
// under the server's document id, the document the store filled from the
// server, and not under the index's id of the note: that one may hold a
// copy seeded from the file, whose history the server has never seen, and
// merging it into the server's document would double the text.
const paneSync: PaneDocSync = {
  willSync: (path) => bound !== null && bound.path === path,
  openDoc(bridge, path) {
    destroySession();
    const b = bound;
    if (!b || b.path !== path || bridge.docId !== b.docId) return localAwareness(bridge);
    local?.destroy();
    local = null;
    const session = new NoteSyncSession({ api: authSession.api, doc: bridge.doc, docId: b.docId, vaultId: b.vaultId });
    b.session = session;
    return { awareness: session.awareness, readOnly: session.readOnly, status: session.status };
  },
  closeCurrent() {
    destroySession();
    local?.destroy();
    local = null;
  },
};

let restoreOpenNote: (() => void) | null = null;

// While the manager syncs the vault, the handles only read it: it maps the
// notes, runs the socket and binds the open note itself.
const managerRuns = () => vaultSync.isEnabled;

// The editor asks the bridge manager for a note under the index's id; the
// bound note is opened under the server's id instead, for the reason above.
function install(): void {
  if (restoreOpenNote) return;
  connectPaneDocSync(paneSync);
  const original = noteBridges.openNote;
  const openNote = original.bind(noteBridges);
  noteBridges.openNote = (path, id, options) => openNote(path, bound?.path === path ? bound.docId : id, options);
  restoreOpenNote = () => {
    noteBridges.openNote = original;
    connectPaneDocSync(vaultSync);
    restoreOpenNote = null;
  };
}

// Closes the note in the editor and waits until its bridge is gone, then
// opens it again, so the editor goes through willSync and openDoc anew.
async function reopen(path: string): Promise<void> {
  const s = useApp.getState();
  s.closeNote();
  const end = Date.now() + 10000;
  while (noteBridges.currentPath() === path) {
    if (Date.now() > end) throw new Error(`the editor did not let go of ${path}`);
    await new Promise((r) => setTimeout(r, 20));
  }
  await useApp.getState().openNoteByPath(path);
}

async function stopRunning(): Promise<void> {
  const r = running;
  running = null;
  if (!r) return;
  r.client.stop();
  await r.store.flushStateVectors();
  await r.store.destroyAll();
}

export const syncAutomation = {
  async startVaultSync(req: StartRequest): Promise<{ vaultId: string; epoch: number | null; mapped: number }> {
    if (typeof req?.vaultId !== "string" || !req.vaultId) throw new Error("startVaultSync needs a vaultId");
    if (managerRuns()) {
      return { vaultId: vaultSync.registry.vaultId ?? req.vaultId, epoch: openVaultEpoch(), mapped: vaultSync.registry.mappedNotes().length };
    }
    await stopRunning();
    const epoch = openVaultEpoch();
    const mapped = addPaths(req.docs);
    const store = new VaultDocStore({
      io: nativeBridgeIo(epoch),
      vaultEpoch: epoch,
      manifest: nativeManifest(epoch),
      resolvePath: (docId: string) => paths.get(docId) ?? null,
    });
    if (bound) store.setSuppressedDoc(bound.docId);
    const client = new VaultSyncClient({
      api: authSession.api,
      vaultId: req.vaultId,
      sink: store,
      ...(req.inboundQueueMaxBytes ? { inboundQueueMaxBytes: req.inboundQueueMaxBytes } : {}),
    });
    running = { vaultId: req.vaultId, epoch, store, client };
    client.start();
    return { vaultId: req.vaultId, epoch, mapped };
  },

  mapDocs(docs: DocPath[]): { mapped: number } {
    if (managerRuns()) return { mapped: vaultSync.registry.mappedNotes().length };
    return { mapped: addPaths(docs) };
  },

  vaultSyncState() {
    if (managerRuns()) return vaultSync.engineState();
    const r = running;
    if (!r) return null;
    const p = r.client.inboundProgress();
    return {
      status: r.client.getStatus(),
      done: p.done,
      total: p.total,
      queued: p.queued,
      backfillSettled: r.client.backfillSettled(),
      hotSize: r.store.hotSize(),
    };
  },

  async bindNote(req: BindRequest): Promise<{ docId: string; path: string; reopened: boolean }> {
    for (const key of ["vaultId", "docId", "path"] as const) {
      if (typeof req?.[key] !== "string" || !req[key]) throw new Error(`bindNote needs a ${key}`);
    }
    if (managerRuns()) {
      const docId = vaultSync.registry.getMapping(req.path)?.docId;
      if (!docId) throw new Error(`the sync manager does not map ${req.path}`);
      const open = useApp.getState().openNote?.path ?? null;
      const reopened = open === req.path;
      if (reopened) await reopen(open);
      return { docId, path: req.path, reopened };
    }
    install();
    const before = bound;
    destroySession();
    paths.set(req.docId, req.path);
    // No inbound update may reopen the store's copy once it is released:
    // from now on the editor's bridge alone holds this document.
    const store = running?.store;
    if (store) {
      store.setSuppressedDoc(req.docId);
      await store.release(req.docId);
    }
    bound = { vaultId: req.vaultId, docId: req.docId, path: req.path, session: null };
    const open = useApp.getState().openNote?.path ?? null;
    const reopened = open !== null && (open === req.path || open === before?.path);
    if (reopened) await reopen(open);
    return { docId: req.docId, path: req.path, reopened };
  },

  noteSyncState() {
    if (managerRuns()) return vaultSync.openSessionState();
    const session = bound?.session;
    if (!session) return null;
    return { status: session.status, pending: session.pending, isSynced: session.isSynced, readOnly: session.readOnly };
  },

  async stopSync(): Promise<{ stopped: true }> {
    destroySession();
    bound = null;
    await stopRunning();
    restoreOpenNote?.();
    return { stopped: true };
  },

  // The sync manager as the store hears it.
  managerState() {
    const s = useApp.getState();
    return {
      enabled: vaultSync.isEnabled,
      syncEnabled: s.syncEnabled,
      status: s.syncStatus,
      progress: s.syncProgress ?? null,
      mapped: Object.keys(s.docIdByPath ?? {}).length,
      vaultId: vaultSync.registry.vaultId,
      failures: vaultSync.registry.failures(),
    };
  },
};
