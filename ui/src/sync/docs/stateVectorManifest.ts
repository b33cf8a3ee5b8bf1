// Where the document store keeps the state vector of every document it knows,
// so that the vault-wide socket can tell the server what the client has.
import { listYjsStateVectors, saveYjsStateVectors } from "../../commands";

export interface StateVectorManifest {
  load(): Promise<Array<{ docId: string; stateVector: Uint8Array }>>;
  save(entries: Array<[string, Uint8Array]>): Promise<unknown>;
}

// A manifest that knows nothing and keeps nothing.
export const emptyManifest: StateVectorManifest = {
  load: async () => [],
  save: async () => {},
};

// The vault index's table of state vectors, pinned to one vault epoch.
export function nativeManifest(epoch: number | null): StateVectorManifest {
  return {
    load: () => listYjsStateVectors(epoch),
    save: (entries) => saveYjsStateVectors(entries, epoch),
  };
}
