// Folders opened together (expanding all) are listed together and put into
// the tree in one change, so a vault of thousands of folders renders twice
// instead of once per answer. A single folder goes through the store's own
// loadChildren, started at once.
import { listChildren } from "../commands";
import { useApp } from "../store";
import { withChildren } from "../store/treeShape";

export async function loadFoldersTogether(paths: string[]): Promise<void> {
  const noted = useApp.getState().vault?.epoch ?? null;
  const answers = await Promise.allSettled(paths.map((p) => listChildren(p, noted)));
  // an answer for another vault, or after it changed, is stale
  if ((useApp.getState().vault?.epoch ?? null) !== noted) return;
  let tree = useApp.getState().tree;
  if (!tree) return;
  answers.forEach((answer, i) => {
    if (answer.status === "fulfilled") tree = withChildren(tree!, paths[i]!, answer.value);
  });
  useApp.setState({ tree });
}

// The first folder toggled open in a task is listed at once; any others
// opened in the same task are listed together after it.
export function folderLoader(loadOne: (path: string) => Promise<void>) {
  let pending: string[] | null = null;
  return (path: string) => {
    if (pending) {
      pending.push(path);
      return;
    }
    pending = [];
    queueMicrotask(() => {
      const rest = pending ?? [];
      pending = null;
      if (rest.length > 0) void loadFoldersTogether(rest);
    });
    void loadOne(path);
  };
}
