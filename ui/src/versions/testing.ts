// Test set-up shared by the version screens' tests: the application store's
// server client and sync manager swapped for the test's, and the toast list.
import * as Y from "yjs";
import { act } from "@testing-library/react";
import { dismissToast, getToasts } from "../components/toast";
import { appServices, initialFields, useApp } from "../store";
import type { StoreServices } from "../store";
import type { TextSource } from "./useFingerprint";

export function useServices(api: StoreServices["api"], vaultId: string | null = "vault-1") {
  const saved = { api: appServices.api, sync: appServices.sync };
  const registryChanged = { count: 0 };
  appServices.api = api;
  // the versions and checkpoints only read the registry's vault id and ask for a pull
  appServices.sync = {
    registry: { vaultId },
    handleRegistryChanged: () => void registryChanged.count++,
  } as unknown as StoreServices["sync"];
  act(() => useApp.setState({ syncEnabled: true }));
  return {
    registryChanged,
    restore() {
      appServices.api = saved.api;
      appServices.sync = saved.sync;
      act(() => useApp.setState({ ...initialFields(useApp.getState().serverUrl) }));
      for (const t of getToasts()) dismissToast(t.id);
    },
  };
}

export const toastList = () => getToasts().map((t) => [t.text, t.tone]);

// The open note's live text, as the note-to-file bridge holds it.
export function liveText(docId: string, text: string): TextSource & { ytext: Y.Text } {
  const doc = new Y.Doc();
  const ytext = doc.getText("content");
  ytext.insert(0, text);
  return { ytext, currentBridge: () => ({ docId, text: ytext }) };
}
