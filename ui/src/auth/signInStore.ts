// The store as the sign-in dialog and the connection settings use it: the
// fields they show and the sign-in actions they call. The store is reached
// at call time, since the store itself imports the session object.
import type { StoreApi, UseBoundStore } from "zustand";
import { useApp } from "../store";

export interface SignInStore {
  serverUrl: string;
  authStatus: "unknown" | "signed-in" | "signed-out";
  authError: string | null;
  signIn(email: string, password: string): Promise<unknown>;
  signUp(name: string, email: string, password: string): Promise<unknown>;
  signInWithGoogle(): Promise<unknown>;
  setServerUrl(address: string): Promise<unknown>;
}

const store = () => useApp as unknown as UseBoundStore<StoreApi<SignInStore>>;

export function useSignInStore<T>(selector: (state: SignInStore) => T): T {
  return store()(selector);
}

export const setAuthError = (authError: string | null) => store().setState({ authError });
