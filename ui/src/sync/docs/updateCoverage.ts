// Whether a document holding `stateVector` already has everything an update
// carries: every item it inserts lies within the vector, and it deletes
// nothing (deletions are not counted in a state vector). Such an update, as
// the server's echo of this device's own push, changes nothing when applied.
import * as Y from "yjs";

export function updateCoveredBy(update: Uint8Array, stateVector: Uint8Array | null): boolean {
  if (stateVector === null) return false;
  let decoded: ReturnType<typeof Y.decodeUpdate>;
  try {
    decoded = Y.decodeUpdate(update);
  } catch {
    return false;
  }
  if (decoded.ds.clients.size > 0) return false;
  const have = Y.decodeStateVector(stateVector);
  for (const s of decoded.structs) {
    if (s.id.clock + s.length > (have.get(s.id.client) ?? 0)) return false;
  }
  return true;
}
