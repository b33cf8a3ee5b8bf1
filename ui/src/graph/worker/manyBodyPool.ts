// Helper workers for the many-body walks of a big layout. Each gets the
// numbers of one tick as a copy and answers with the pushes on its range;
// the layout worker shares nothing with them or with the page.
import type { HelperReply, HelperRequest, ManyBodyHelpers } from "./manyBodyForce";

export interface HelperPort {
  postMessage(message: unknown): void;
  onmessage: ((e: { data: unknown }) => void) | null;
  onerror: ((e: unknown) => void) | null;
  terminate(): void;
}

/** Messages between the pool and a helper. */
export interface HelperAsk {
  id: number;
  request: HelperRequest;
  from: number;
  to: number;
}
export interface HelperAnswer {
  id: number;
  reply: HelperReply;
}

export interface ManyBodyPool extends ManyBodyHelpers {
  close(): void;
}

/** Helpers to start for a machine with `cores` logical cores: none on a small one, at most three. */
export const helperCount = (cores: number) => Math.max(0, Math.min(3, Math.floor(cores) - 3));

export function createManyBodyPool(ports: HelperPort[]): ManyBodyPool {
  let broken = false;
  let asked = 0;
  // the request out and what has come back for it
  let pending: { id: number; replies: (HelperReply | undefined)[]; left: number; done: (r: HelperReply[] | null) => void } | null = null;

  const fail = () => {
    broken = true;
    const p = pending;
    pending = null;
    p?.done(null);
  };
  ports.forEach((port, h) => {
    port.onmessage = (e) => {
      const answer = e.data as HelperAnswer;
      const p = pending;
      if (!p || !answer || answer.id !== p.id || p.replies[h] !== undefined) return;
      p.replies[h] = answer.reply;
      if (--p.left > 0) return;
      pending = null;
      p.done(p.replies as HelperReply[]);
    };
    port.onerror = fail;
  });

  return {
    get size() {
      return broken ? 0 : ports.length;
    },
    sums(request, ranges, done) {
      if (broken) return done(null);
      const id = ++asked;
      // a newer request outdates one still out; its answers are dropped
      pending = { id, replies: ports.map(() => undefined), left: ports.length, done };
      try {
        ports.forEach((port, h) => port.postMessage({ id, request, from: ranges[2 * h], to: ranges[2 * h + 1] } satisfies HelperAsk));
      } catch {
        fail();
      }
    },
    close() {
      broken = true;
      pending = null;
      for (const port of ports) port.terminate();
    },
  };
}
