// Helpers for the many-body force of a big worker layout: each tick, every
// helper gets a copy of the nodes' numbers, builds the same tree the layout
// builds and walks its share of the tree's points, and answers with their
// pushes; the layout walks a share itself meanwhile and takes the rest
// (the nodes whose push needs a jiggle, drawn in node order) after. Each
// push reads nothing but the tree and its own node, so the layout comes
// out as without helpers. Nothing is shared: the numbers travel by
// message, between the layout worker and its own helpers only.
import type { ManyBodyShareKernel } from "./kernels/kernels";

/** One helper's share of one tick. */
export interface ShareAsk {
  id: number;
  xs: Float64Array;
  ys: Float64Array;
  vxs: Float64Array;
  vys: Float64Array;
  strengths: Float64Array;
  alpha: number;
  min2: number;
  max2: number;
  theta2: number;
  /** the share: the tree's points from..to − 1 in its order */
  from: number;
  to: number;
}

/** Per point of the share, in the tree's order: its velocity after the push, and 1 where the push is left to the layout. */
export interface ShareAnswer {
  id: number;
  vxs: Float64Array;
  vys: Float64Array;
  pending: Uint8Array;
}

/** What a helper does with an ask (manyBodyHelper.ts runs it). */
export function answerShare(kernel: ManyBodyShareKernel, ask: ShareAsk): ShareAnswer {
  const n = ask.xs.length;
  const v = kernel.reserve(n);
  v.xs.set(ask.xs);
  v.ys.set(ask.ys);
  v.vxs.set(ask.vxs);
  v.vys.set(ask.vys);
  v.weights.set(ask.strengths);
  const built = kernel.share(n, ask.alpha, ask.min2, ask.max2, ask.theta2, ask.from, ask.to);
  const to = Math.max(ask.from, Math.min(ask.to, built));
  const count = to - ask.from;
  const out: ShareAnswer = { id: ask.id, vxs: new Float64Array(count), vys: new Float64Array(count), pending: new Uint8Array(count) };
  const { vxs, vys } = kernel.views();
  const order = kernel.order();
  const pending = kernel.pending();
  for (let k = 0; k < count; k++) {
    const p = order[ask.from + k];
    out.vxs[k] = vxs[p];
    out.vys[k] = vys[p];
    out.pending[k] = pending[p];
  }
  return out;
}

export interface HelperPort {
  postMessage(message: unknown, transfer?: Transferable[]): void;
  onmessage: ((e: { data: unknown }) => void) | null;
  onerror: ((e: unknown) => void) | null;
  terminate(): void;
}

export interface ManyBodyHelpers {
  /** helpers still working */
  readonly size: number;
  /** One ask per helper; `done` gets each helper's answer, null for a helper that failed. */
  ask(asks: ShareAsk[], done: (answers: (ShareAnswer | null)[]) => void): void;
  close(): void;
}

/** Helpers to start on a machine with `cores` logical cores: none on a small one, at most three. */
export const helperCount = (cores: number) => Math.max(0, Math.min(3, Math.floor(cores / 2) - 1));

export function createManyBodyHelpers(ports: HelperPort[]): ManyBodyHelpers {
  const alive = ports.map(() => true);
  let asked = 0;
  // the tick in flight: the helpers asked, in the order of their asks, and what came back
  let pending: { id: number; asked: HelperPort[]; answers: (ShareAnswer | null | undefined)[]; done: (a: (ShareAnswer | null)[]) => void } | null = null;

  const settle = () => {
    const p = pending;
    if (!p || p.answers.some((a) => a === undefined)) return;
    pending = null;
    p.done(p.answers as (ShareAnswer | null)[]);
  };
  const working = () => ports.filter((_, h) => alive[h]);
  ports.forEach((port, h) => {
    port.onmessage = (e) => {
      const answer = e.data as ShareAnswer;
      const p = pending;
      if (!p || !answer || answer.id !== p.id) return;
      const slot = p.asked.indexOf(port);
      if (slot >= 0 && p.answers[slot] === undefined) p.answers[slot] = answer;
      settle();
    };
    port.onerror = () => {
      alive[h] = false;
      port.terminate();
      // its share of the tick in flight is left to the layout
      const slot = pending ? pending.asked.indexOf(port) : -1;
      if (slot >= 0 && pending!.answers[slot] === undefined) pending!.answers[slot] = null;
      settle();
    };
  });

  return {
    get size() {
      return working().length;
    },
    ask(asks, done) {
      const id = ++asked;
      const out = working().slice(0, asks.length);
      pending = { id, asked: out, answers: out.map(() => undefined), done };
      out.forEach((port, slot) => {
        const a = { ...asks[slot], id };
        try {
          port.postMessage(a, [a.xs.buffer, a.ys.buffer, a.vxs.buffer, a.vys.buffer, a.strengths.buffer]);
        } catch {
          pending!.answers[slot] = null;
        }
      });
      settle();
    },
    close() {
      pending = null;
      ports.forEach((port, h) => {
        alive[h] = false;
        port.terminate();
      });
    },
  };
}
