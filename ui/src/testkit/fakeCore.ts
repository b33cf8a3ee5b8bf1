// The fake native side for tests: every command call is recorded with its
// arguments and is either answered by a handler the test registered for that
// command or left pending, as a deferred the test resolves or rejects later.
// Events are raised by the test with `emit`.
//
//   const core = installFakeCore({ get_last_vault: null });
//   const opening = useApp.getState().openVaultAt("/v");
//   core.next("open_vault").resolve({ path: "/v", name: "v", epoch: 1 });
//   await opening;
//
// Answers are rejected with whatever the test passes; the real core rejects
// with an error string, so tests pass strings ("vault-mismatch", "not found").
import { installFakeBridge, type RecordedCall } from "../commands/testBridge";
import { deferred, settle, type Deferred } from "./deferred";

export type Args = Record<string, unknown>;

// A handler answers a call: its return value (or the promise it returns) is
// the answer, a throw is a rejection. A non-function is the answer itself.
export type Handler = ((args: Args, call: FakeCall) => unknown) | string | number | boolean | null | object;

export interface FakeCall {
  command: string;
  args: Args;
  // "answered" when a handler took the call; otherwise the test settles it.
  readonly state: "pending" | "resolved" | "rejected" | "answered";
  resolve(value?: unknown): void;
  reject(error: unknown): void;
}

export interface FakeCore {
  // Every call so far, in order.
  readonly calls: readonly FakeCall[];
  // Calls of one command, in order.
  callsOf(command: string): FakeCall[];
  // Calls still waiting for the test, in order (of one command if named).
  pending(command?: string): FakeCall[];
  // The oldest pending call of the command; throws when there is none, so
  // a test that expected a call learns at once that none was made.
  next(command: string): FakeCall;
  // Lets pending reactions run, then returns the oldest pending call of the
  // command; for calls made after a few awaits inside an action.
  nextAfterSettle(command: string): Promise<FakeCall>;
  // Registers (or with undefined removes) the handler of one command.
  handle(command: string, handler: Handler | undefined): void;
  emit(event: string, payload: unknown): void;
  listenerCount(event: string): number;
  uninstall(): void;
}

function isHandlerFunction(h: Handler): h is (args: Args, call: FakeCall) => unknown {
  return typeof h === "function";
}

export function installFakeCore(handlers: Record<string, Handler> = {}): FakeCore {
  const table = new Map<string, Handler>(Object.entries(handlers));
  const calls: FakeCall[] = [];

  const answer = (recorded: RecordedCall): Promise<unknown> => {
    const d: Deferred<unknown> = deferred();
    let answered = false;
    let rejected = false;
    const call: FakeCall = {
      command: recorded.command,
      args: recorded.args,
      get state() {
        if (answered) return "answered";
        if (!d.settled) return "pending";
        return rejected ? "rejected" : "resolved";
      },
      resolve(value = null) {
        if (d.settled || answered) throw new Error(`${call.command} was already answered`);
        d.resolve(value);
      },
      reject(error) {
        if (d.settled || answered) throw new Error(`${call.command} was already answered`);
        rejected = true;
        d.reject(error);
      },
    };
    calls.push(call);
    if (!table.has(recorded.command)) return d.promise;
    answered = true;
    const h = table.get(recorded.command)!;
    if (!isHandlerFunction(h)) return Promise.resolve(h);
    try {
      return Promise.resolve(h(recorded.args, call));
    } catch (e) {
      return Promise.reject(e);
    }
  };

  const bridge = installFakeBridge(answer);
  const pending = (command?: string) =>
    calls.filter((c) => c.state === "pending" && (command === undefined || c.command === command));
  const next = (command: string) => {
    const c = pending(command)[0];
    if (!c) {
      const seen = calls.map((x) => x.command).join(", ") || "none";
      throw new Error(`no pending ${command} call (calls so far: ${seen})`);
    }
    return c;
  };

  return {
    calls,
    callsOf: (command) => calls.filter((c) => c.command === command),
    pending,
    next,
    async nextAfterSettle(command) {
      await settle();
      return next(command);
    },
    handle(command, handler) {
      if (handler === undefined) table.delete(command);
      else table.set(command, handler);
    },
    emit: bridge.emit,
    listenerCount: bridge.listenerCount,
    uninstall() {
      delete globalThis.__CORVELLE_IPC__;
    },
  };
}
