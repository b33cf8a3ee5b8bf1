// What the root shell hands on to neighbours that arrive with later work:
// the note-to-file bridge of the open note and the vault synchronisation.
// Until one is connected there is nobody to hand anything to, so each
// stand-in does nothing (and there is nothing to flush).
import type { FileChange, FileMove } from "../commands";

export interface ShellNeighbours {
  // the open note's file changed on disk (not removed)
  handleFileChanged(path: string): void;
  // entries that are neither attachments nor the open note, and every move
  // of the list; settles once the moves are followed
  handleLocalFilesChanged(changes: FileChange[], moves: readonly FileMove[]): void | Promise<void>;
  handleAttachmentChanged(path: string): void;
  // writes the open note's pending edits at once
  flushEgest(): Promise<void>;
  // asks the vault synchronisation to sync again
  retrySync(): void;
}

function standIns(): ShellNeighbours {
  return {
    handleFileChanged() {},
    handleLocalFilesChanged() {},
    handleAttachmentChanged() {},
    async flushEgest() {},
    retrySync() {},
  };
}

export const shellNeighbours: ShellNeighbours = standIns();

export function connectShellNeighbours(part: Partial<ShellNeighbours>): void {
  Object.assign(shellNeighbours, part);
}

// For tests: back to the stand-ins.
export function resetShellNeighbours(): void {
  Object.assign(shellNeighbours, standIns());
}
