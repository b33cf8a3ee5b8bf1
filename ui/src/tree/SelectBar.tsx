// The bar of selection mode: select all, the count, bulk lock and unlock,
// and a delete that the first click arms and the second carries out.
import { useEffect, useState } from "react";
import type { LockRecord } from "../sharing/lockLevels";
import { useApp } from "../store";
import type { TreeNode } from "../store/types";
import { deleteAndTidy } from "./treeActions";
import type { TreeContext } from "./treeContext";

export function SelectBar({
  ctx,
  displayed,
  selected,
  setSelected,
  canLock,
  resourceFor,
  lockFor,
  onDone,
}: {
  ctx: TreeContext;
  displayed: Map<string, TreeNode>;
  selected: ReadonlySet<string>;
  setSelected(next: ReadonlySet<string>): void;
  canLock: boolean;
  resourceFor(node: TreeNode): { type: "folder" | "file"; id: string } | null;
  lockFor(resourceId: string): LockRecord | null;
  onDone(): void;
}) {
  const [armed, setArmed] = useState(false);
  const [progress, setProgress] = useState<{ done: number; total: number } | null>(null);
  // any change of the selection disarms the delete
  useEffect(() => setArmed(false), [selected]);

  const all = displayed.size > 0 && [...displayed.keys()].every((p) => selected.has(p));
  const count = selected.size;
  const nodes = () => [...selected].map((p) => displayed.get(p)).filter((n): n is TreeNode => !!n);

  const lockAll = async () => {
    const store = useApp.getState();
    for (const n of nodes()) {
      const r = resourceFor(n);
      if (!r || lockFor(r.id)) continue;
      try {
        await store.createLock(r.type, r.id, null);
      } catch (e) {
        ctx.log("bulk lock failed", e);
      }
    }
    onDone();
  };
  const unlockAll = async () => {
    const store = useApp.getState();
    for (const n of nodes()) {
      const r = resourceFor(n);
      const rec = r ? lockFor(r.id) : null;
      if (!rec) continue;
      try {
        await store.removeLock(rec.id);
      } catch (e) {
        ctx.log("bulk unlock failed", e);
      }
    }
    onDone();
  };
  const remove = async () => {
    if (!armed) {
      setArmed(true);
      return;
    }
    setArmed(false);
    setProgress({ done: 0, total: count });
    await deleteAndTidy(ctx, [...selected], (done, total) => setProgress({ done, total }));
    setProgress(null);
    onDone();
  };

  return (
    <div className="filetree-selectbar">
      {progress ? (
        <>
          <span className="selectbar-progress-text">
            Deleting {progress.done} of {progress.total}…
          </span>
          <progress max={progress.total} value={progress.done} />
        </>
      ) : (
        <>
          <input
            type="checkbox"
            checked={all}
            aria-label={all ? "Clear selection" : "Select all"}
            title={all ? "Clear selection" : "Select all"}
            onChange={() => setSelected(all ? new Set() : new Set(displayed.keys()))}
          />
          <span className="selectbar-count">{count} selected</span>
          {count > 0 && canLock && (
            <>
              <button type="button" onClick={() => void lockAll()}>
                Lock selected
              </button>
              <button type="button" onClick={() => void unlockAll()}>
                Unlock selected
              </button>
            </>
          )}
          {count > 0 && (
            <button
              type="button"
              className={armed ? "danger armed" : "danger"}
              title={armed ? `Delete ${count}? Click to confirm` : undefined}
              aria-label={armed ? "Confirm delete" : undefined}
              onClick={() => void remove()}
            >
              {armed ? "Confirm delete" : "Delete selected"}
            </button>
          )}
        </>
      )}
    </div>
  );
}
