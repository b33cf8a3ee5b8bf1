// A helper of the layout worker: sums the many-body force for its share of
// a big graph's nodes each tick. All of its logic is in sumJob.ts.
import { ManyBodySums } from "./manyBodySums";
import { answerSum, type SumReply, type SumRequest } from "./sumJob";

const scope = self as unknown as {
  postMessage(message: unknown, transfer: Transferable[]): void;
  onmessage: ((e: MessageEvent) => void) | null;
};
const sums = new ManyBodySums();

scope.onmessage = (e) => {
  const req = e.data as SumRequest;
  if (!req || req.type !== "sum") return;
  let reply: SumReply;
  try {
    reply = answerSum(sums, req);
  } catch {
    reply = { type: "sums", id: req.id, out: null, state: req.state };
  }
  scope.postMessage(reply, reply.out ? [reply.out.buffer, reply.state.buffer] : [reply.state.buffer]);
};
