// What the manager's parts (the vault engine, the content runs, the local
// changes, the open note) reach of the manager: its deps and registry, the
// vault's run while one is on, and the few reports that go back to the
// store. The manager is the one implementation.
import type { BridgeIo } from "../../bridge/NoteBridge";
import type { PresenceEntry } from "../../store/types";
import type { VaultRegistry } from "../registry/vaultRegistry";
import type { VoiceFrame } from "../socket/vaultSyncFrames";
import type { SyncManagerDeps } from "./managerDeps";
import type { VaultRun } from "./vaultRun";

export interface ManagerContext {
  readonly deps: SyncManagerDeps;
  readonly registry: VaultRegistry;
  // the vault's run from enable to disable, null while sync is off
  readonly run: VaultRun | null;
  // the run's scope is current
  isCurrent(): boolean;
  // ... and the vault is bound
  live(): boolean;
  io(epoch: number | null): BridgeIo;
  trashFile(path: string, epoch: number | null): Promise<string>;
  // a local copy the server's text replaced: the user hears where it went
  trashed(docId: string, path: string, movedTo: string): void;
  emitStatus(): void;
  // the note open in the editor under sync, if any
  openDocId(): string | null;
  hasOpenNote(): boolean;
  refreshOpenAccess(): void;
  handleRegistryChanged(delayMs?: number): void;
  // a content run left notes behind: the run they wait for starts now
  retryStalledRun(): void;
  handleAttachmentChanged(): void;
  handleVoice(frame: VoiceFrame): void;
  voiceSocketReady(): void;
  aclChanged(): void;
  memberJoined(name: string): void;
  peerPresence(presence: PresenceEntry[]): void;
  pushPresence(): void;
  clearVaultPresence(): void;
  releaseDoc(docId: string): Promise<void>;
  notePathChanged(docId: string, from: string, to: string): void;
}
