// Keeps the undo history at its limit: the oldest steps go, and the text
// they deleted is released so that long editing does not keep it in memory.
import * as Y from "yjs";

type KeepFlagged = { keep: boolean; parent: unknown };

function releaseItem(item: KeepFlagged | null) {
  // like Yjs' own clearing: the keep flag is cleared up the parent chain
  while (item !== null && item.keep) {
    item.keep = false;
    const parent = item.parent as { _item?: KeepFlagged | null } | null;
    item = parent?._item ?? null;
  }
}

export function trimUndoStack(doc: Y.Doc, um: Y.UndoManager, limit: number): void {
  if (limit <= 0 || um.undoStack.length <= limit) return;
  const removed = um.undoStack.splice(0, um.undoStack.length - limit);
  doc.transact((tr) => {
    for (const stackItem of removed) {
      Y.iterateDeletedStructs(tr, stackItem.deletions, (struct) => {
        if (struct instanceof Y.Item && um.scope.some((type) => (type as unknown) === doc || Y.isParentOf(type as Y.AbstractType<unknown>, struct))) {
          releaseItem(struct as unknown as KeepFlagged);
        }
      });
    }
  });
  if (doc.gc) {
    for (const stackItem of removed) Y.tryGc(stackItem.deletions, doc.store, doc.gcFilter);
  }
}
