// The watcher reports the program's own writes too. A report of a note this
// run wrote is looked at first: when the file still holds what was written,
// it is the echo of that write, and no change to push.
import type { BridgeIo } from "../../bridge/NoteBridge";
import type { FileChange } from "../../commands/types";
import { REGISTRY_POOL_SIZE, runPool } from "../core/runPool";
import type { VaultScope } from "../core/vaultScope";
import type { OwnWrites } from "./ownWrites";

// The reports that may be echoes (modified notes this run wrote and the
// registry maps), and the rest; a removal forgets what was written there.
export function splitEchoes(own: OwnWrites, changes: FileChange[], isMapped: (path: string) => boolean): { direct: FileChange[]; maybeEchoes: FileChange[] } {
  const direct: FileChange[] = [];
  const maybeEchoes: FileChange[] = [];
  for (const change of changes) {
    if (change.kind === "removed") own.forget(change.path);
    else if (change.kind !== "tree" && own.mayEcho(change.path) && isMapped(change.path)) maybeEchoes.push(change);
    else direct.push(change);
  }
  return { direct, maybeEchoes };
}

// The reports whose files hold something other than what was written last.
export async function withoutEchoes(io: BridgeIo, scope: VaultScope, own: OwnWrites, changes: FileChange[]): Promise<FileChange[]> {
  const changed = new Array<boolean>(changes.length).fill(true);
  await runPool(
    changes,
    async (change, i) => {
      // an unreadable file is left to the push, which reports it
      const text = await io.readFile(change.path).catch(() => null);
      if (text !== null && scope.isCurrent()) changed[i] = !own.isEcho(change.path, await io.sha256(text));
    },
    { concurrency: REGISTRY_POOL_SIZE, shouldStop: () => !scope.isCurrent() },
  );
  return changes.filter((_, i) => changed[i]);
}
