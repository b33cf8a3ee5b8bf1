// What a hello's backfill sends: which documents, in which order, and which
// of them are empty on the server. Works on plain records so the decisions
// can be tested without a socket.
import { decodeStateVector, isAhead } from './vaultFrames.mjs';

export const EMPTY_LIST_CAP = 500;

// The manifest's readable entries by document id; a damaged entry is left out
// (the client is then treated as lacking that document).
export function readManifest(manifest) {
  const known = new Map();
  if (manifest === null || typeof manifest !== 'object' || Array.isArray(manifest)) return known;
  for (const [docId, text] of Object.entries(manifest)) {
    const sv = decodeStateVector(text);
    if (sv) known.set(docId, sv);
  }
  return known;
}

// Document ids in sending order: the priority ids (as given, once each) that
// are among `docIds`, then the rest in their own order.
export function backfillOrder(docIds, priority) {
  const present = new Set(docIds);
  const first = [];
  const seen = new Set();
  for (const id of Array.isArray(priority) ? priority : []) {
    if (typeof id !== 'string' || seen.has(id) || !present.has(id)) continue;
    seen.add(id);
    first.push(id);
  }
  return first.concat(docIds.filter((id) => !seen.has(id)));
}

// Whether the client needs a frame for a document: it lacks it, the server is
// ahead of it, or the server holds deletions. Deleting text does not advance
// a state vector, so an equal vector does not prove the client has them; the
// frame then carries only the delete set.
export function needsFrame(server, known) {
  if (!known) return true;
  return isAhead(server.clocks, known.clocks) || server.hasDeletes;
}

// The "ready" message: the empty documents, at most `cap` of them.
export function readyMessage(emptyIds, cap = EMPTY_LIST_CAP) {
  if (emptyIds.length > cap) return { t: 'ready', empty: emptyIds.slice(0, cap), emptyTruncated: true };
  return { t: 'ready', empty: emptyIds };
}
