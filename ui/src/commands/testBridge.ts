// A stand-in for the injected native bridge: records every call and answers
// through a handler the test chooses.
import type { NativeBridge } from "./bridge";

export interface RecordedCall {
  command: string;
  args: Record<string, unknown>;
}

export function installFakeBridge(answer: (call: RecordedCall) => unknown = () => null) {
  const calls: RecordedCall[] = [];
  const handlers = new Map<string, Set<(payload: unknown) => void>>();
  const fake: NativeBridge = {
    invoke(command, args = {}) {
      const call = { command, args };
      calls.push(call);
      try {
        const value = answer(call);
        return value instanceof Promise ? value : Promise.resolve(value);
      } catch (e) {
        return Promise.reject(e);
      }
    },
    listen(event, handler) {
      const set = handlers.get(event) ?? new Set();
      set.add(handler);
      handlers.set(event, set);
      return () => set.delete(handler);
    },
  };
  globalThis.__CORVELLE_IPC__ = fake;
  return {
    calls,
    emit(event: string, payload: unknown) {
      handlers.get(event)?.forEach((h) => h(payload));
    },
    listenerCount: (event: string) => handlers.get(event)?.size ?? 0,
  };
}
