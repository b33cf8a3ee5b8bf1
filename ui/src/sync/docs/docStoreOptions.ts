// What a vault's document store is built from, and how the manager asks it
// to hold a document.
import type { BridgeIo } from "../../bridge/NoteBridge";
import type { StateVectorManifest } from "./stateVectorManifest";

export interface VaultDocStoreOptions {
  io?: BridgeIo;
  // the epoch of the default bridge IO and of the default trash command
  vaultEpoch?: number | null;
  resolvePath?: (docId: string) => string | null;
  onExternalMerge?: (docId: string) => void;
  onConverged?: (docId: string) => void;
  // a local copy that the server's text replaced was moved to `movedTo`
  onTrashed?: (docId: string, path: string, movedTo: string) => void;
  // the text this device's unjoined changes of a document were made from
  localBase?: (docId: string) => string | null;
  createdHere?: (docId: string) => boolean;
  onJoined?: (docId: string) => void;
  // a server update of a stored document whose file is not on disk waits
  // for a registry pass (releaseHeld)
  onHeld?: (docId: string) => void;
  // moves a note file into the vault's trash and answers where it went
  trashFile?: (path: string) => Promise<string>;
  hotCap?: number;
  manifest?: StateVectorManifest;
  setTimeoutImpl?: (fn: () => void, ms: number) => unknown;
  clearTimeoutImpl?: (id: unknown) => void;
}

export interface PromoteOptions {
  markRecent?: boolean;
  pin?: boolean;
  seedFromFile?: boolean;
}
