// Folders opened together (expanding all) are listed together and put into
// the tree in one change, so a vault of thousands of folders renders once
// instead of once per answer. A single folder goes through the store's own
// loadChildren.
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

// Collects the folders toggled open within one task.
export function folderLoader(loadOne: (path: string) => Promise<void>) {
  let pending: string[] = [];
  return (path: string) => {
    pending.push(path);
    if (pending.length > 1) return;
    queueMicrotask(() => {
      const paths = pending;
      pending = [];
      void (paths.length === 1 ? loadOne(paths[0]!) : loadFoldersTogether(paths));
    });
  };
}
