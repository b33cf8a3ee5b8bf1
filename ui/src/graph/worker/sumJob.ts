// What the layout worker and its many-body helpers exchange each tick. The
// helper gets every node's position and velocity, builds the same tree the
// layout worker builds (the tree does not depend on who builds it) and sums
// its share of the nodes: part `part` of `parts`, dealt out in runs of the
// tree's order. Runs keep neighbours, which walk alike, together; dealing
// them out round evens the shares, as the crowded middle of a layout costs
// more per node than its rim. It answers with the velocities of that stretch, x and y side
// by side, NaN for a node that needs a jiggle (the layout worker takes those
// itself, in node order). Both arrays go back and forth transferred, not
// copied, and are filled again on the next tick: a big layout sends
// hundreds of them, and new ones would be garbage on both sides.
import { ManyBodySums, type SumLimits } from "./manyBodySums";

export interface SumRequest {
  type: "sum";
  id: number;
  n: number;
  alpha: number;
  limits: SumLimits;
  part: number;
  parts: number;
  /** xs, ys, vxs and vys of the n nodes, one after another */
  state: Float64Array;
  /** sent when they differ from the ones the helper was last sent */
  strengths?: Float64Array;
  /** the helper's last answer, to be filled again */
  back?: Float64Array;
}

export interface SumReply {
  type: "sums";
  id: number;
  /** null when the helper could not sum its part */
  out: Float64Array | null;
  /** the request's state, handed back */
  state: Float64Array;
}

export const RUN = 64;

/** The places of the tree's order in part `part` of `parts`, as [from, to) runs after one another. */
export function shareOf(inTree: number, part: number, parts: number): number[] {
  const runs: number[] = [];
  for (let from = part * RUN; from < inTree; from += parts * RUN) runs.push(from, Math.min(from + RUN, inTree));
  return runs;
}

export const shareSize = (runs: number[]): number => {
  let size = 0;
  for (let r = 0; r < runs.length; r += 2) size += runs[r + 1] - runs[r];
  return size;
};

/** Writes the n nodes of `sums` into `state`, in the order a request carries them. */
export function packState(sums: ManyBodySums, n: number, state: Float64Array): void {
  state.set(sums.xs.subarray(0, n), 0);
  state.set(sums.ys.subarray(0, n), n);
  state.set(sums.vxs.subarray(0, n), 2 * n);
  state.set(sums.vys.subarray(0, n), 3 * n);
}

/** One helper's answer; `sums` is its own, kept from tick to tick. */
export function answerSum(sums: ManyBodySums, req: SumRequest): SumReply {
  const { n, state } = req;
  if (req.strengths) sums.strengths = req.strengths;
  if (state.length !== 4 * n || sums.strengths.length < n) return { type: "sums", id: req.id, out: null, state };
  sums.room(n);
  sums.xs.set(state.subarray(0, n));
  sums.ys.set(state.subarray(n, 2 * n));
  sums.vxs.set(state.subarray(2 * n, 3 * n));
  sums.vys.set(state.subarray(3 * n, 4 * n));
  sums.build(n, req.limits.theta2);
  const runs = shareOf(sums.inTree, req.part, req.parts);
  const size = 2 * shareSize(runs);
  const out = req.back?.length === size ? req.back : new Float64Array(size);
  const { order, pending, vxs, vys } = sums;
  for (let r = 0, j = 0; r < runs.length; r += 2) {
    const to = runs[r + 1];
    sums.sumStretch(runs[r], to, req.alpha, req.limits);
    for (let t = runs[r]; t < to; t++, j += 2) {
      const p = order[t];
      out[j] = pending[p] ? NaN : vxs[p];
      out[j + 1] = pending[p] ? NaN : vys[p];
    }
  }
  return { type: "sums", id: req.id, out, state };
}
