// Mirrors the vault's attachments with the server vault's blobs, for one
// sync scope (the rules: attachmentDiff.ts). Passes never overlap: a request
// during a pass becomes one more pass after it. Nothing is deleted on either
// side; a download replaces only a file this device last synced, and only
// once its bytes are whole and match their digest.
import { isVaultMismatch } from "../../commands/vaultMismatch";
import { attachmentMimeType, diffAttachments, type AttachmentEntry, type KeptBoth, type ServerBlob } from "./attachmentDiff";
import { lastSegment } from "../core/paths";
import { pullRetryDelay } from "../core/pullRetry";
import { timersOf, type Timers } from "../core/timers";
import { memorySyncedDigests, type SyncedDigests } from "../registry/syncedDigests";

export { memorySyncedDigests, type SyncedDigests };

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
  // the digest of each path when this device last agreed with the server
  // about it; absent: kept in memory for the reconciler's life
  synced?: SyncedDigests;
  // SHA-256 as 64 lower-case hexadecimal digits; absent: the platform's
  digest?: (bytes: Uint8Array) => Promise<string>;
  // tells the user of a file kept beside a local edit
  notify?: (text: string) => void;
}

export async function sha256Bytes(bytes: Uint8Array): Promise<string> {
  const digest = await crypto.subtle.digest("SHA-256", bytes as BufferSource);
  return Array.from(new Uint8Array(digest), (b) => b.toString(16).padStart(2, "0")).join("");
}

export interface AttachmentReconcilerOptions {
  debounceMs?: number;
  setTimeoutImpl?: (fn: () => void, ms: number) => TimerHandle;
  clearTimeoutImpl?: (handle: TimerHandle) => void;
  // for the jitter of the delay before a failed listing is tried again
  random?: () => number;
}

export interface AttachmentPassResult {
  uploaded: number;
  downloaded: number;
}

export const ATTACHMENT_DEBOUNCE_MS = 400;

// A file that appeared at a free path after the listing is kept.
export const LISTING_FAILED = "[attachments] listing failed —";
export const PATH_TAKEN = "[attachments] download skipped — the path is taken by a local file";
export const REFUSED = "[attachments] path refused —";
export const KEPT_BOTH = "[attachments] changed here and on the server — both kept";
export const CHANGED_MEANWHILE = "[attachments] not replaced — the file changed since the listing";
export const DIGEST_MISMATCH = "[attachments] download refused — its bytes do not match their digest";

export const keptBothText = (relPath: string, copyPath: string) =>
  `"${lastSegment(relPath)}" changed here and on the server. Both are kept: the server's version is "${lastSegment(copyPath)}".`;

const nothing = (): AttachmentPassResult => ({ uploaded: 0, downloaded: 0 });

// Thrown inside a pass when the vault changed under a native call: the pass
// ends quietly with what it has done.
class VaultChanged extends Error {}

export class AttachmentReconciler {
  private readonly deps: AttachmentDeps;
  private readonly debounceMs: number;
  private readonly timers: Timers;
  private timer: unknown = null;
  private running = false;
  private rerun = false;
  private readonly synced: SyncedDigests;
  private readonly digest: (bytes: Uint8Array) => Promise<string>;
  // refusals are logged once per path and reason
  private readonly refusalsLogged = new Set<string>();
  private readonly random: () => number;
  // failed listings in a row; the delay before the next try grows with it
  private listingFailures = 0;
  // passes in a row with a failed upload or download, and the last such failure
  private transferFailures = 0;
  private transferError: unknown = null;

  constructor(deps: AttachmentDeps, options: AttachmentReconcilerOptions = {}) {
    this.deps = deps;
    this.debounceMs = options.debounceMs ?? ATTACHMENT_DEBOUNCE_MS;
    this.timers = timersOf(options.setTimeoutImpl, options.clearTimeoutImpl);
    this.synced = deps.synced ?? memorySyncedDigests();
    this.digest = deps.digest ?? sha256Bytes;
    this.random = options.random ?? Math.random;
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
    this.runAfter(this.debounceMs);
  }

  private runAfter(ms: number): void {
    this.stop();
    this.timer = this.timers.set(() => {
      this.timer = null;
      if (!this.current()) return;
      this.reconcile().catch((error) => console.warn("[attachments] debounced reconcile failed", error));
    }, ms);
  }

  stop(): void {
    if (this.timer === null) return;
    this.timers.clear(this.timer);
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
      if (!isVaultMismatch(error)) this.listingFailed(error);
      return nothing();
    }
    this.listingFailures = 0;
    if (!this.current()) return nothing();

    const diff = diffAttachments(local, server, this.synced.all());
    for (const { relPath, reason } of diff.refused) {
      const key = `${relPath}\u0000${reason}`;
      if (this.refusalsLogged.has(key)) continue;
      this.refusalsLogged.add(key);
      console.warn(REFUSED, reason, JSON.stringify(relPath));
    }
    for (const [relPath, sha256] of diff.agreed) this.synced.set(relPath, sha256);
    for (const relPath of diff.forget) this.synced.forget(relPath);
    const result = nothing();
    this.transferError = null;
    try {
      for (const entry of diff.toUpload) {
        if (!this.current()) return result;
        if (await this.upload(entry)) result.uploaded++;
      }
      for (const { blob, localSha256 } of diff.toReplace) {
        if (!this.current()) return result;
        if (await this.download(blob, blob.relPath, localSha256)) result.downloaded++;
      }
      for (const kept of diff.keepBoth) {
        if (!this.current()) return result;
        if (await this.keepBoth(kept)) result.downloaded++;
      }
      for (const blob of diff.toDownload) {
        if (!this.current()) return result;
        if (await this.download(blob, blob.relPath, null)) result.downloaded++;
      }
    } catch (error) {
      if (error instanceof VaultChanged) return result;
      throw error;
    }
    this.afterTransfers();
    return result;
  }

  // A file whose upload or download failed for the connection or the server
  // is tried again after a growing delay, like a failed listing: otherwise it
  // would wait for the next local change or notice from the server, while
  // both sides show the vault as synced.
  private afterTransfers(): void {
    const error = this.transferError;
    this.transferError = null;
    if (error === null) {
      this.transferFailures = 0;
      return;
    }
    this.transferFailures++;
    const again = pullRetryDelay(error, this.transferFailures, this.current(), this.random);
    if (again !== null && this.timer === null) this.runAfter(again);
  }

  // A listing that failed for the connection or the server is tried again
  // after a growing delay, or a teammate's file would wait for the next
  // notice from the server; a refusal is not. A request meanwhile replaces
  // the wait, and stop() ends it.
  private listingFailed(error: unknown): void {
    this.listingFailures++;
    const again = pullRetryDelay(error, this.listingFailures, this.current(), this.random);
    console.warn(LISTING_FAILED, again === null ? "skipping this pass" : `trying again in ${Math.round(again)} ms`, error);
    if (again !== null && this.timer === null) this.runAfter(again);
  }

  private async upload(entry: AttachmentEntry): Promise<boolean> {
    const { relPath } = entry;
    try {
      const bytes = await this.deps.readLocal(relPath);
      if (!this.current()) return false;
      await this.deps.uploadServer(relPath, bytes, attachmentMimeType(relPath));
      // what the listing hashed; bytes changed since go up with the next pass
      this.synced.set(relPath, entry.sha256);
      return true;
    } catch (error) {
      if (isVaultMismatch(error)) throw new VaultChanged();
      console.error("[attachments] upload failed", relPath, error);
      this.transferError = error;
      return false;
    }
  }

  // Writes a blob to `target`: over a file that must still hold
  // `expectLocal`, or, for null, to a free path. The old file stays unless
  // whole, matching bytes arrived; the native write goes through a
  // temporary file and a rename.
  private async download(blob: ServerBlob, target: string, expectLocal: string | null): Promise<boolean> {
    try {
      const bytes = await this.deps.downloadServer(blob.id);
      if (!this.current()) return false;
      if ((await this.digest(bytes)) !== blob.sha256) {
        console.warn(DIGEST_MISMATCH, target);
        return false;
      }
      const now = await this.localDigest(target);
      if (!this.current()) return false;
      if (expectLocal === null && now !== null) {
        console.warn(PATH_TAKEN, target);
        return false;
      }
      if (expectLocal !== null && now !== expectLocal) {
        console.warn(CHANGED_MEANWHILE, target);
        return false;
      }
      await this.deps.writeLocal(target, bytes);
      if (target === blob.relPath) this.synced.set(blob.relPath, blob.sha256);
      return true;
    } catch (error) {
      if (error instanceof VaultChanged || isVaultMismatch(error)) throw new VaultChanged();
      console.error("[attachments] download failed", target, error);
      this.transferError = error;
      return false;
    }
  }

  // The server's version goes beside the local edit; once it is on disk the
  // edit counts as made on top of it, so the next pass (asked for here)
  // uploads the edit as the path's next version and the copy as a new file.
  private async keepBoth({ blob, copyPath }: KeptBoth): Promise<boolean> {
    const there = await this.localDigest(copyPath);
    if (!this.current()) return false;
    let written = false;
    if (there !== blob.sha256) {
      written = await this.download(blob, copyPath, null);
      if (!written) return false;
      console.warn(KEPT_BOTH, blob.relPath, copyPath);
      this.deps.notify?.(keptBothText(blob.relPath, copyPath));
    }
    this.synced.set(blob.relPath, blob.sha256);
    this.rerun = true;
    return written;
  }

  // null when there is no readable file at the path.
  private async localDigest(relPath: string): Promise<string | null> {
    let bytes: Uint8Array;
    try {
      bytes = await this.deps.readLocal(relPath);
    } catch (error) {
      if (isVaultMismatch(error)) throw new VaultChanged();
      return null;
    }
    return this.digest(bytes);
  }
}
