// The one way from the page to the native side: the bridge object that the
// desktop shell injects into the main frame before any page script runs.

export type Unlisten = () => void;

export interface NativeBridge {
  invoke(command: string, args?: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: (payload: unknown) => void): Unlisten;
}

declare global {
  // eslint-disable-next-line no-var
  var __CORVELLE_IPC__: NativeBridge | undefined;
}

function bridge(): NativeBridge {
  const b = globalThis.__CORVELLE_IPC__;
  if (!b) throw new Error("the native bridge is not available");
  return b;
}

// Resolves with the command's JSON result; rejects with the command error
// (a string) or with an Error when the call itself fails.
export function invoke<T = unknown>(command: string, args: Record<string, unknown> = {}): Promise<T> {
  try {
    return bridge().invoke(command, args) as Promise<T>;
  } catch (e) {
    return Promise.reject(e);
  }
}

// Subscribes to a core event; resolves to the function that ends the subscription.
export function listen<T = unknown>(event: string, handler: (payload: T) => void): Promise<Unlisten> {
  try {
    return Promise.resolve(bridge().listen(event, (p) => handler(p as T)));
  } catch (e) {
    return Promise.reject(e);
  }
}
