// A helper worker of the layout worker: walks its range of a tick's
// many-body tree (see manyBodyPool.ts).
import { ManyBodyWalk, helperSums } from "./manyBodyForce";
import type { HelperAnswer, HelperAsk } from "./manyBodyPool";

const scope = self as unknown as {
  postMessage(message: unknown, transfer: Transferable[]): void;
  onmessage: ((e: MessageEvent) => void) | null;
};
const walk = new ManyBodyWalk();
scope.onmessage = (e) => {
  const ask = e.data as HelperAsk;
  const reply = helperSums(walk, ask.request, ask.from, ask.to);
  scope.postMessage({ id: ask.id, reply } satisfies HelperAnswer, [reply.velocities.buffer, reply.held.buffer]);
};
