// Mirrors the vault's attachments with the server vault's blobs by content,
// for one sync scope. Passes never overlap: a request during a pass becomes
// one more pass after it. Nothing is deleted on either side, and a download
// never replaces a local file.
import { isVaultMismatch } from "../commands/vaultMismatch";
import { attachmentMimeType, diffAttachments, type AttachmentEntry, type ServerBlob } from "./attachmentDiff";

type TimerHandle = ReturnType<typeof setTimeout>;

export interface AttachmentDeps {
  // absent: always current
  isCurrent?: () => boolean;
  listLocal: () => Promise<AttachmentEntry[]>;
  listServer: () => Promise<ServerBlob[]>;
  readLocal: (relPath: string) => Promise<Uint8Array>;
  writeLocal: (relPath: string, bytes: Uint8Array) => Promise<unknown>;
  uploadServer: (relPath: string, bytes: Uint8Array, mime: string) => Promise<unknown>;
  downloadServer: (id: string) => Promise<Uint8Array>;
}

export interface AttachmentReconcilerOptions {
  debounceMs?: number;
  setTimeoutImpl?: (fn: () => void, ms: number) => TimerHandle;
  clearTimeoutImpl?: (handle: TimerHandle) => void;
}

export interface AttachmentPassResult {
  uploaded: number;
  downloaded: number;
}

export const ATTACHMENT_DEBOUNCE_MS = 400;

// A download never replaces a file; the skip is logged each pass it lasts.
export const PATH_TAKEN = "[attachments] download skipped — the path is taken by a local file";

const nothing = (): AttachmentPassResult => ({ uploaded: 0, downloaded: 0 });

// Thrown inside a pass when the vault changed under a native call: the pass
// ends quietly with what it has done.
class VaultChanged extends Error {}

export class AttachmentReconciler {
  private readonly deps: AttachmentDeps;
  private readonly debounceMs: number;
  private readonly setTimer: (fn: () => void, ms: number) => TimerHandle;
  private readonly clearTimer: (handle: TimerHandle) => void;
  private timer: TimerHandle | null = null;
  private running = false;
  private rerun = false;

  constructor(deps: AttachmentDeps, options: AttachmentReconcilerOptions = {}) {
    this.deps = deps;
    this.debounceMs = options.debounceMs ?? ATTACHMENT_DEBOUNCE_MS;
    this.setTimer = options.setTimeoutImpl ?? ((fn, ms) => setTimeout(fn, ms));
    this.clearTimer = options.clearTimeoutImpl ?? ((h) => clearTimeout(h));
  }

  // Runs passes until no further one was asked for; a call during a pass
  // only asks for one and returns at once.
  async reconcile(): Promise<AttachmentPassResult> {
    if (!this.current()) return nothing();
    if (this.running) {
      this.rerun = true;
      return nothing();
    }
    this.running = true;
    try {
      let result: AttachmentPassResult;
      do {
        this.rerun = false;
        result = await this.pass();
      } while (this.rerun && this.current());
      return result;
    } finally {
      this.running = false;
    }
  }

  // One pass debounceMs after the last request.
  scheduleReconcile(): void {
    this.stop();
    this.timer = this.setTimer(() => {
      this.timer = null;
      if (!this.current()) return;
      this.reconcile().catch((error) => console.warn("[attachments] debounced reconcile failed", error));
    }, this.debounceMs);
  }

  stop(): void {
    if (this.timer === null) return;
    this.clearTimer(this.timer);
    this.timer = null;
  }

  private current(): boolean {
    return this.deps.isCurrent ? this.deps.isCurrent() : true;
  }

  private async pass(): Promise<AttachmentPassResult> {
    const { deps } = this;
    let local: AttachmentEntry[];
    let server: ServerBlob[];
    try {
      [local, server] = await Promise.all([deps.listLocal(), deps.listServer()]);
    } catch (error) {
      if (!isVaultMismatch(error)) console.warn("[attachments] listing failed — skipping this pass", error);
      return nothing();
    }
    if (!this.current()) return nothing();

    const diff = diffAttachments(local, server);
    const result = nothing();
    try {
      for (const entry of diff.toUpload) {
        if (!this.current()) return result;
        if (await this.upload(entry.relPath)) result.uploaded++;
      }
      for (const blob of diff.taken) {
        console.warn(PATH_TAKEN, blob.relPath);
      }
      for (const blob of diff.toDownload) {
        if (!this.current()) return result;
        if (await this.download(blob)) result.downloaded++;
      }
    } catch (error) {
      if (error instanceof VaultChanged) return result;
      throw error;
    }
    return result;
  }

  private async upload(relPath: string): Promise<boolean> {
    try {
      const bytes = await this.deps.readLocal(relPath);
      if (!this.current()) return false;
      await this.deps.uploadServer(relPath, bytes, attachmentMimeType(relPath));
      return true;
    } catch (error) {
      if (isVaultMismatch(error)) throw new VaultChanged();
      console.error("[attachments] upload failed", relPath, error);
      return false;
    }
  }

  private async download(blob: ServerBlob): Promise<boolean> {
    try {
      const bytes = await this.deps.downloadServer(blob.id);
      if (!this.current()) return false;
      // The listing is older than this moment: a file that has appeared at
      // the path since is kept, like one that was there.
      if (await this.existsLocally(blob.relPath)) {
        console.warn(PATH_TAKEN, blob.relPath);
        return false;
      }
      if (!this.current()) return false;
      await this.deps.writeLocal(blob.relPath, bytes);
      return true;
    } catch (error) {
      if (isVaultMismatch(error)) throw new VaultChanged();
      console.error("[attachments] download failed", blob.relPath, error);
      return false;
    }
  }

  private async existsLocally(relPath: string): Promise<boolean> {
    try {
      await this.deps.readLocal(relPath);
      return true;
    } catch (error) {
      if (isVaultMismatch(error)) throw error;
      return false;
    }
  }
}
