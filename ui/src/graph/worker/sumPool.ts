// The layout worker's many-body helpers: a few workers of its own that sum
// shares of a big graph's nodes in parallel with it. One job is out at a
// time; a newer job makes the answers to an older one void. A helper that
// fails (it did not load, or threw) breaks the pool: the job out is answered
// at once with what is missing as null, so the layout worker sums it
// itself, and the owner stops using the pool. Closing answers the job out
// in the same way.
import type { SumReply, SumRequest } from "./sumJob";

export interface HelperLike {
  postMessage(message: unknown, transfer: Transferable[]): void;
  onmessage: ((e: { data: unknown }) => void) | null;
  onerror: ((e: unknown) => void) | null;
  terminate(): void;
}

export interface SumPool {
  /** the number of helpers */
  readonly size: number;
  readonly broken: boolean;
  /**
   * Sends helper k part k of job, with the state of the n nodes that `fill`
   * writes into an array of 4n; `answer` gets each helper's velocities once
   * they are in (null where it failed or the pool was closed), to be read
   * before it returns, unless a newer job comes first.
   */
  sum(
    job: Pick<SumRequest, "n" | "alpha" | "limits">,
    fill: (state: Float64Array) => void,
    strengths: Float64Array,
    answer: (k: number, out: Float64Array | null) => void,
  ): void;
  /** runs `then` as a task of its own, after the answers that are in by now */
  defer(then: () => void): void;
  close(): void;
}

// Below this a tick's many-body sums take a few milliseconds, about what
// sending the nodes to the helpers and back costs.
export const HELPED_GRAPH = 5000;

// Two cores are left to the page and the layout worker. Every helper builds
// the whole tree, which more helpers do not shorten, and gets every node.
export const helpersFor = (cores: number): number => Math.max(0, Math.min(4, cores - 2));

// The layout worker sums the last part itself.
export function createSumPool(size: number, spawn: () => HelperLike, defer: (then: () => void) => void): SumPool {
  const helpers: HelperLike[] = [];
  const sent: (Float64Array | null)[] = [];
  // per helper, the arrays it handed back, to be sent again
  const states: (Float64Array | null)[] = [];
  const backs: (Float64Array | null)[] = [];
  let broken = false;
  let closed = false;
  let jobId = 0;
  const waiting: boolean[] = [];
  let answer: ((k: number, out: Float64Array | null) => void) | null = null;

  const give = (k: number, out: Float64Array | null) => {
    waiting[k] = false;
    if (answer) answer(k, out);
    backs[k] = out;
  };
  // what is still out, as nothing: the owner sums it itself
  const giveUp = () => {
    for (let k = 0; k < size; k++) if (waiting[k]) give(k, null);
    answer = null;
  };
  const fail = () => {
    broken = true;
    giveUp();
  };

  for (let k = 0; k < size; k++) {
    const h = spawn();
    h.onmessage = (e) => {
      const reply = e.data as SumReply;
      if (closed || !reply || reply.type !== "sums") return;
      if (reply.state instanceof Float64Array) states[k] = reply.state;
      if (reply.id !== jobId || !waiting[k]) return;
      if (!reply.out) broken = true;
      give(k, reply.out);
    };
    h.onerror = fail;
    helpers.push(h);
    sent.push(null);
    states.push(null);
    backs.push(null);
    waiting.push(false);
  }

  return {
    size,
    get broken() {
      return broken;
    },
    defer,
    sum(job, fill, strengths, then) {
      if (closed || broken) {
        // never before the caller has returned: it sums its own part first
        queueMicrotask(() => helpers.forEach((_, k) => then(k, null)));
        return;
      }
      const id = ++jobId;
      answer = then;
      helpers.forEach((h, k) => {
        waiting[k] = true;
        let state = states[k];
        states[k] = null;
        if (state?.length !== 4 * job.n) state = new Float64Array(4 * job.n);
        fill(state);
        const req: SumRequest = { type: "sum", id, part: k, parts: size + 1, ...job, state };
        const transfer: Transferable[] = [state.buffer];
        const back = backs[k];
        backs[k] = null;
        if (back) (req.back = back), transfer.push(back.buffer);
        if (sent[k] !== strengths) (req.strengths = strengths), (sent[k] = strengths);
        h.postMessage(req, transfer);
      });
    },
    close() {
      if (closed) return;
      closed = true;
      for (const h of helpers) h.terminate();
      // the owner may still wait for the job out: it gets what is missing as
      // null once its current task is over
      const a = answer;
      answer = null;
      const out = waiting.map((w) => w);
      waiting.fill(false);
      if (a) queueMicrotask(() => out.forEach((w, k) => w && a(k, null)));
    },
  };
}
