// Notes whose file this device filled (or left empty) before their server
// copy arrived: an empty placeholder written for a teammate's note, or the
// file's text seeded into a note opened offline and closed before the server
// answered. The text kept is the base that this device's own changes were
// made from, so the server's copy is joined with them rather than replacing
// them or being inserted beside them.
import { threeWayMerge } from "../../bridge/threeWayMerge";

export type LocalBases = Map<string, string>;

// The text a note holds once the server's copy is joined with what this
// device made from `base`: both sides' changes, the server's first where
// they touch the same place.
export function joinedText(base: string, serverText: string, localText: string): string {
  if (serverText.length === 0) return localText;
  return threeWayMerge(base, serverText, localText);
}

export function basesFromRecord(v: unknown): LocalBases {
  const out: LocalBases = new Map();
  if (typeof v !== "object" || v === null || Array.isArray(v)) return out;
  for (const [docId, base] of Object.entries(v)) if (docId !== "" && typeof base === "string") out.set(docId, base);
  return out;
}
