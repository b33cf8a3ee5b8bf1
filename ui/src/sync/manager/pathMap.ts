// The map from note paths to document ids the tree reads, published a
// moment after the registry changed it (a pass changes it many times), with
// the states of the mapped notes the tree has not been told yet.
import { MAP_PUBLISH_DELAY_MS, type Timer } from "./managerDeps";
import type { ManagerContext } from "./managerContext";
import { mappedDocStates } from "./mappedDocStates";
import type { Timers } from "../core/timers";

export class PathMap {
  private timer: Timer | null = null;
  listener: ((map: Record<string, string>) => void) | null = null;

  constructor(
    private readonly m: ManagerContext,
    private readonly timers: Timers,
  ) {}

  changed(): void {
    if (this.timer !== null || !this.listener) return;
    this.timer = this.timers.set(() => {
      this.timer = null;
      this.publish();
    }, MAP_PUBLISH_DELAY_MS);
  }

  publish(): void {
    if (!this.listener) return;
    const m = this.m;
    const map: Record<string, string> = {};
    if (m.isCurrent()) for (const n of m.registry.mappedNotes()) map[n.relPath] = n.docId;
    // with the map, so a note the server has reads as such before any run or opening
    const run = m.run;
    if (run?.progress) {
      const states = mappedDocStates(Object.values(map), run.statedDocs, (docId) => m.registry.isPushed(docId), m.openDocId());
      for (const [docId, state] of Object.entries(states)) run.progress.doc(docId, state);
      run.progress.flush();
    }
    this.listener(map);
  }

  // sync is off: nothing pending, and the tree holds no mapped note
  clear(): void {
    if (this.timer !== null) this.timers.clear(this.timer);
    this.timer = null;
    this.listener?.({});
  }
}
