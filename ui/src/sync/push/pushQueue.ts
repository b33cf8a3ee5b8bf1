// Which notes a content push run uploads, and in what order; and when a note
// whose file brought nothing new may be left without a connection.

export interface PushNote {
  docId: string;
  relPath: string;
}

export interface QueueRules {
  force?: boolean;
  isPushed(docId: string): boolean;
  // queue it even though it is pushed
  include?: (docId: string) => boolean;
  // queue it first
  priority?: (docId: string) => boolean;
  // leave it out
  skip?: (docId: string) => boolean;
}

export interface PushQueue {
  queue: PushNote[];
  // given notes that are pushed and not queued: already in step with the server
  inStep: PushNote[];
}

export function buildPushQueue(notes: readonly PushNote[], rules: QueueRules): PushQueue {
  const wanted = notes.filter(
    (n) => (rules.force || !rules.isPushed(n.docId) || rules.include?.(n.docId) === true) && rules.skip?.(n.docId) !== true,
  );
  const first = rules.priority ? wanted.filter((n) => rules.priority!(n.docId)) : [];
  const queue = rules.priority ? [...first, ...wanted.filter((n) => !rules.priority!(n.docId))] : wanted;
  const queued = new Set(queue);
  const inStep = notes.filter((n) => !queued.has(n) && rules.isPushed(n.docId));
  return { queue, inStep };
}

export interface TakeInFacts {
  // the take-in changed the document
  changed: boolean;
  pushed: boolean;
  included: boolean;
  mustConnect: boolean;
}

// A note the server already confirmed, whose file brought nothing new, costs
// no connection unless the caller asks for one.
export const canSkipConnection = (f: TakeInFacts) => !f.changed && f.pushed && !f.included && !f.mustConnect;
