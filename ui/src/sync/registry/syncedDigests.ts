// The digests of the attachments last agreed with the server, by path: the
// registry keeps them with its checkpoint, the attachment reconciler reads
// and updates them.
export interface SyncedDigests {
  all(): ReadonlyMap<string, string>;
  set(relPath: string, sha256: string): void;
  forget(relPath: string): void;
}

export function memorySyncedDigests(): SyncedDigests {
  const map = new Map<string, string>();
  return { all: () => map, set: (p, sha) => void map.set(p, sha), forget: (p) => void map.delete(p) };
}
