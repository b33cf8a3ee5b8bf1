// A helper of the layout worker: walks its share of a tick's many-body
// tree (see manyBodyShares.ts).
import { createManyBodyShareKernel } from "./kernels/kernels";
import { answerShare, type ShareAsk } from "./manyBodyShares";

const scope = self as unknown as {
  postMessage(message: unknown, transfer: Transferable[]): void;
  onmessage: ((e: MessageEvent) => void) | null;
};
const kernel = createManyBodyShareKernel();
scope.onmessage = (e) => {
  // without the kernels a helper cannot help; its error hands its share back
  if (!kernel) throw new Error("the layout kernels cannot run in this helper");
  const answer = answerShare(kernel, e.data as ShareAsk);
  scope.postMessage(answer, [answer.vxs.buffer, answer.vys.buffer, answer.pending.buffer]);
};
