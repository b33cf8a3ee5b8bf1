// Where the registry, the push run and the manager report progress. The null
// sink is what a stale or unwired reporter talks to.
import type { DocSyncState } from "../../store/types";

export type ProgressPhase = "idle" | "registering" | "downloading" | "uploading" | "done" | "error";

export interface ProgressSink {
  phase(phase: ProgressPhase | string, total?: number): void;
  addTotal(n: number): void;
  item(outcome: "ok" | "failed"): void;
  doc(docId: string, state: DocSyncState): void;
  flush(): void;
}

export const NULL_PROGRESS_SINK: ProgressSink = Object.freeze({
  phase() {},
  addTotal() {},
  item() {},
  doc() {},
  flush() {},
});
