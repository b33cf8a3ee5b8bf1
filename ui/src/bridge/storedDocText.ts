// The text of the collaborative document this device stores for a note, ""
// when none is stored. A read failure is thrown: it is not "nothing stored".
import * as Y from "yjs";
import { localDoc } from "./localDoc";
import { toStoredState } from "./nativeBridgeIo";
import { loadYjsState } from "../commands";

export async function storedDocText(docId: string, epoch: number | null): Promise<string> {
  const stored = toStoredState(await loadYjsState(docId, epoch));
  if (!stored.snapshot && stored.updates.length === 0) return "";
  const doc = localDoc();
  try {
    if (stored.snapshot) Y.applyUpdate(doc, stored.snapshot);
    for (const u of stored.updates) Y.applyUpdate(doc, u);
    return doc.getText("content").toString();
  } finally {
    doc.destroy();
  }
}
