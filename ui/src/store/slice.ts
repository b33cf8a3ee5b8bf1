// How the store's slices are written: each builds its actions from the
// store's setter and getter and the neighbouring services.
import type { AppState } from "./appState";
import type { StoreServices } from "./services";
import { epochOf, isSameEpoch, type Epoch } from "./staleRule";

export type SetState = (partial: Partial<AppState> | ((state: AppState) => Partial<AppState>)) => void;
export type GetState = () => AppState;

export interface SliceContext {
  set: SetState;
  get: GetState;
  services: StoreServices;
  // the open vault's epoch now, and whether it is still the noted one
  epoch(): Epoch;
  isCurrentEpoch(noted: Epoch): boolean;
}

export function sliceContext(set: SetState, get: GetState, services: StoreServices): SliceContext {
  const epoch = () => epochOf(get().vault);
  return { set, get, services, epoch, isCurrentEpoch: (noted) => isSameEpoch(epoch(), noted) };
}
