// What the graph view needs from the layout forces and the layout worker.
import type { Simulation } from "d3-force";
import type { GraphSettings } from "./graphSettings";
import type { ViewNode } from "./visibleNodes";

export interface LayoutLink {
  source: string | ViewNode;
  target: string | ViewNode;
}

// The shared force model: a simulation with its forces registered (the
// library's own timer stopped) and the mapping of the settings onto them.
export interface LayoutForces {
  createSimulation(settings: GraphSettings): Simulation<ViewNode, LayoutLink>;
  applySettings(sim: Simulation<ViewNode, LayoutLink>, settings: GraphSettings): void;
  setFlow(sim: Simulation<ViewNode, LayoutLink>, flow: { scale?: number; energy?: number }): void;
}

export type WorkerIn =
  | {
      type: "init";
      generation: number;
      nodes: { id: string; radius: number; weight: number }[];
      // as node index pairs, or flat: source and target of each link in turn
      links: { source: number; target: number }[] | Int32Array;
      settings: GraphSettings;
      width: number;
      height: number;
      intro: boolean;
      // a benchmark's ask: the time each force takes, added up and reported with "settled"
      timeForces?: boolean;
    }
  | { type: "settings"; settings: GraphSettings }
  | { type: "fix"; i: number; x: number; y: number }
  | { type: "release"; i: number }
  // a positions buffer the page has read, handed back to be filled again
  | { type: "recycle"; buf: Float32Array }
  | { type: "stop" };

export type WorkerOut =
  | { type: "positions"; generation: number; alpha: number; buf: Float32Array }
  // forceMs, ticks and helpedTicks (those whose many-body sums helpers shared): since the init, when it asked for them
  | { type: "settled"; generation: number; forceMs?: Record<string, number>; ticks?: number; helpedTicks?: number };

export interface LayoutWorker {
  postMessage(message: WorkerIn, transfer?: Transferable[]): void;
  onmessage: ((e: MessageEvent<WorkerOut>) => void) | null;
  terminate(): void;
}
