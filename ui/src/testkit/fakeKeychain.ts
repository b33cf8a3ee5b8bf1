// The native keychain commands over a map, for `installFakeCore`: the map is
// the keychain, so a test can fill it first and read it afterwards.
import type { Handler } from "./fakeCore";

export function keychainHandlers(keychain: Map<string, string>): Record<string, Handler> {
  return {
    keychain_get: (a) => keychain.get(a.serviceKey as string) ?? null,
    keychain_set: (a) => {
      keychain.set(a.serviceKey as string, a.value as string);
      return null;
    },
    keychain_delete: (a) => {
      keychain.delete(a.serviceKey as string);
      return null;
    },
  };
}
