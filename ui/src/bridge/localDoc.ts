// A Yjs document that lives in this process only. Its guid names a document
// only among subdocuments, which these never are, so a fixed one serves; the
// default draws a random UUID (31 random draws), a cost that shows when a
// sync opens thousands of documents.
import * as Y from "yjs";

export const LOCAL_DOC_GUID = "corvelle-local";

export function localDoc(): Y.Doc {
  return new Y.Doc({ guid: LOCAL_DOC_GUID });
}
