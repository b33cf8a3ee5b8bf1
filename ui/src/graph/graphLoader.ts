// Loading the graph from the index: numbered loads (only the latest counts),
// the debounced reload after file changes and the retries of an empty answer
// (the index may still be filling right after a vault opens).
import { buildGraphData, readEdgeIndices, type GraphData, type NoteTitleRow } from "./graphData";

export const FILES_CHANGED_DEBOUNCE_MS = 250;
export const EMPTY_RETRY_MS = 400;
export const EMPTY_RETRIES = 3;

export interface GraphSource {
  listNoteTitles(): Promise<unknown[]>;
  // the pairs in their compact form (EdgeIndices)
  graphEdges(): Promise<unknown>;
}

export interface GraphLoaderEvents {
  onLoading(loading: boolean): void;
  onData(data: GraphData): void;
  onError(text: string): void;
}

const errorText = (e: unknown) => (e instanceof Error ? e.message : String(e));

export class GraphLoader {
  private seq = 0;
  private emptyInARow = 0;
  private debounce: ReturnType<typeof setTimeout> | null = null;
  private retry: ReturnType<typeof setTimeout> | null = null;
  private closed = false;

  constructor(
    private readonly source: GraphSource,
    private readonly events: GraphLoaderEvents,
  ) {}

  async load(showLoading: boolean): Promise<void> {
    if (this.closed) return;
    const seq = ++this.seq;
    if (showLoading) this.events.onLoading(true);
    try {
      const [titles, edges] = await Promise.all([this.source.listNoteTitles(), this.source.graphEdges()]);
      if (this.closed || seq !== this.seq) return;
      const data = buildGraphData(titles as NoteTitleRow[], readEdgeIndices(edges));
      this.events.onData(data);
      if (data.nodes.length > 0) this.emptyInARow = 0;
      else if (this.emptyInARow < EMPTY_RETRIES) {
        this.emptyInARow += 1;
        this.clearRetry();
        this.retry = setTimeout(() => {
          this.retry = null;
          void this.load(false);
        }, EMPTY_RETRY_MS);
      }
    } catch (e) {
      if (this.closed || seq !== this.seq) return;
      this.events.onError(errorText(e));
    } finally {
      if (!this.closed && seq === this.seq) this.events.onLoading(false);
    }
  }

  // Every changed entry restarts the wait.
  fileChanged(): void {
    if (this.closed) return;
    if (this.debounce !== null) clearTimeout(this.debounce);
    this.debounce = setTimeout(() => {
      this.debounce = null;
      void this.load(false);
    }, FILES_CHANGED_DEBOUNCE_MS);
  }

  private clearRetry() {
    if (this.retry !== null) clearTimeout(this.retry);
    this.retry = null;
  }

  dispose(): void {
    this.closed = true;
    if (this.debounce !== null) clearTimeout(this.debounce);
    this.clearRetry();
  }
}
