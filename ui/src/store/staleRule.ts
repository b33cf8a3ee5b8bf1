// The stale-answer rule: an answer for the open vault counts only while the
// vault epoch noted before the request is still the store's.
import { isVaultMismatch } from "../commands";
import type { VaultInfo } from "./types";

export type Epoch = number | null;

export const epochOf = (vault: VaultInfo | null | undefined): Epoch => vault?.epoch ?? null;

// No vault on both sides counts as the same.
export const isSameEpoch = (a: Epoch | undefined, b: Epoch | undefined): boolean => (a ?? null) === (b ?? null);

export const STALE = Symbol("stale");
export type Pinned<T> = T | typeof STALE;

// Settles a request made with the noted `epoch`: STALE when the core refused
// the pinned epoch or the store's epoch moved on meanwhile; any other failure
// is passed on.
export async function pinned<T>(epoch: Epoch, currentEpoch: () => Epoch, request: Promise<T>): Promise<Pinned<T>> {
  let answer: T;
  try {
    answer = await request;
  } catch (e) {
    if (isVaultMismatch(e)) return STALE;
    throw e;
  }
  return isSameEpoch(currentEpoch(), epoch) ? answer : STALE;
}
