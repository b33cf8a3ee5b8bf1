// The application store: one zustand store built from the slices.
import { create } from "zustand";
import { playJoinChime } from "../presence/chimes";
import { authSession } from "../auth/AuthSession";
import { dismissToast, showToast } from "../components/toast";
import { writeStarterContent } from "../starter";
import { accountSlice } from "./accountSlice";
import type { AppState } from "./appState";
import { initialFields } from "./initialState";
import { noteLinkSlice } from "./noteLinkSlice";
import { noteSlice } from "./noteSlice";
import { currentServerAddress } from "./serverAddress";
import { offlineServices, type StoreServices } from "./services";
import { sliceContext } from "./slice";
import { tabsSlice } from "./tabsSlice";
import { treeSlice } from "./treeSlice";
import { vaultSlice } from "./vaultSlice";

// Actions read `services` at call time, so neighbours connected later are used.
export function createAppStore(services: StoreServices) {
  return create<AppState>()((set, get) => {
    const ctx = sliceContext(set, get, services);
    return {
      ...initialFields(services.serverAddress()),
      ...vaultSlice(ctx),
      ...treeSlice(ctx),
      ...noteSlice(ctx),
      ...tabsSlice(ctx),
      ...noteLinkSlice(ctx),
      ...accountSlice(ctx),
    };
  });
}

export const appServices: StoreServices = {
  ...offlineServices(),
  toast: showToast,
  dismissToast: (id) => dismissToast(Number(id)),
  writeStarterContent,
  serverAddress: currentServerAddress,
  session: authSession,
  api: authSession.api,
  playChime: playJoinChime,
};

// Hands the store a neighbour once it exists (the sync manager and the vault
// scopes). Until a sync manager is connected, sync is refused as disconnected.
export function connectStoreServices(part: Partial<StoreServices>): void {
  Object.assign(appServices, part);
}

export const useApp = createAppStore(appServices);
