// The vault's engine: the document store that holds the notes' documents and
// the vault socket that feeds it, started once the vault is bound and
// stopped with the run. Their reports go to the run, the content runs and
// the manager's listeners.
import { AttachmentReconciler } from "../attachments/attachmentReconciler";
import { attachmentDeps } from "../attachments/attachmentDeps";
import { applyPeerPresence } from "../live/presenceMapping";
import { nativeManifest } from "../docs/stateVectorManifest";
import { VaultDocStore } from "../docs/vaultDocStore";
import type { VaultScope } from "../core/vaultScope";
import { VaultSyncClient } from "../socket/vaultSyncClient";
import { inboundProgress, startContentRunIfNeeded } from "./contentRuns";
import { armLocalPush } from "./localChanges";
import { INBOUND_APPLY_CONCURRENCY, LOCAL_PUSH_DELAY_MS } from "./managerDeps";
import type { ManagerContext } from "./managerContext";

export function startVaultEngine(m: ManagerContext, scope: VaultScope, stopVoice: () => void): void {
  const registry = m.registry;
  const vaultId = registry.vaultId;
  if (!vaultId) return;
  const run = m.run!;
  run.stopEngine(stopVoice);
  run.vaultStatus = "connecting";
  if (!m.hasOpenNote()) m.emitStatus();
  const epoch = scope.vaultEpoch ?? null;
  const store = new VaultDocStore({
    io: m.io(epoch),
    vaultEpoch: epoch,
    manifest: (m.deps.manifest ?? nativeManifest)(epoch),
    resolvePath: (docId) => registry.pathForDocId(docId),
    trashFile: (path) => m.trashFile(path, epoch),
    onExternalMerge: (docId) => {
      if (!scope.isCurrent()) return;
      const now = m.run!;
      now.divergedDocs.add(docId);
      const path = registry.pathForDocId(docId);
      if (path) {
        if (!now.localChanges.has(docId)) now.mergedChanges.add(docId);
        now.localChanges.set(docId, path);
        armLocalPush(m, LOCAL_PUSH_DELAY_MS);
      }
    },
    onTrashed: (docId, path, movedTo) => m.trashed(docId, path, movedTo),
    localBase: (docId) => registry.localBase(docId),
    createdHere: (docId) => registry.isCreatedHere(docId),
    onJoined: (docId) => registry.dropLocalBase(docId),
    // the note may have been moved by another program: the pass finds out
    onHeld: () => {
      if (scope.isCurrent()) m.handleRegistryChanged();
    },
    onConverged: (docId) => {
      if (!scope.isCurrent() || m.run!.divergedDocs.has(docId)) return;
      registry.markPushed(docId);
      m.run!.serverEmpty.delete(docId);
      m.run!.progress?.doc(docId, "synced");
    },
  });
  const open = m.openDocId();
  if (open !== null) store.setSuppressedDoc(open);
  run.docStore = store;
  const make = m.deps.newVaultClient ?? ((o) => new VaultSyncClient(o));
  const engine = make({
    api: m.deps.api,
    vaultId,
    sink: store,
    applyConcurrency: INBOUND_APPLY_CONCURRENCY,
    onStatus: (status) => {
      const now = m.run;
      if (now?.vaultEngine !== engine) return;
      if (status !== "synced") m.clearVaultPresence();
      now.vaultStatus = status;
      m.emitStatus();
      if (status === "synced") {
        m.handleRegistryChanged();
        // a teammate's attachment noticed while the socket was away
        m.handleAttachmentChanged();
        m.voiceSocketReady();
      }
    },
    onAclChanged: () => {
      m.refreshOpenAccess();
      m.handleRegistryChanged();
      m.aclChanged();
    },
    onRegistryChanged: () => {
      m.handleRegistryChanged();
      // the server's notice also stands for a teammate's new attachment
      m.handleAttachmentChanged();
    },
    onMemberJoined: (name) => m.memberJoined(name),
    onPresence: (p) => {
      const now = m.run;
      if (now?.vaultEngine !== engine) return;
      if (applyPeerPresence(now.vaultPresence, now.presence?.id ?? null, p)) m.peerPresence([...now.vaultPresence.values()]);
    },
    onVoice: (frame) => {
      if (m.run?.vaultEngine === engine) m.handleVoice(frame);
    },
    onInboundProgress: (done, total) => inboundProgress(m, done, total),
    onInboundIdle: () => {
      if (!m.isCurrent()) return;
      m.run!.downloadPhase = false;
      startContentRunIfNeeded(m);
    },
    onServerEmpty: (docIds, truncated) => {
      if (!m.isCurrent()) return;
      const now = m.run!;
      now.cancel("watchdog");
      now.serverEmpty = new Set(docIds);
      now.serverEmptyTruncated = truncated;
      startContentRunIfNeeded(m);
    },
  });
  run.vaultEngine = engine;
  engine.start();
  m.pushPresence();
}

// The attachments' reconciler of the bound vault, with a first pass at once.
export function startAttachments(m: ManagerContext, scope: VaultScope): void {
  const vaultId = m.registry.vaultId;
  if (!vaultId) return;
  const make =
    m.deps.newAttachments ?? ((s, id) => new AttachmentReconciler(attachmentDeps(m.deps.api, s, id, m.registry.attachmentDigests())));
  const attachments = make(scope, vaultId);
  m.run!.attachments = attachments;
  attachments?.reconcile().catch((e) => console.error("[attachments] initial reconcile failed", e));
}
