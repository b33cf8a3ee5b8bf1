// The team-server double (testserver/) and its `ws`, for tests that run in
// Node. Loaded by path at run time: the double is plain JavaScript outside
// this package.
import { existsSync } from "node:fs";
import { resolve } from "node:path";
import { signUpWithTeam } from "../testkit/teamSeed";
import { ServerClient } from "./ServerClient";

export interface RunningDouble {
  url: string;
  port: number;
  state: Record<string, any>; // eslint-disable-line @typescript-eslint/no-explicit-any
  faults: {
    status(path: string | RegExp, status: number, extra?: object): number;
    drop(path: string | RegExp, extra?: object): number;
    add(rule: { path: string | RegExp; method?: string; status?: number; delayMs?: number; drop?: boolean; times?: number }): number;
    clear(): void;
  };
  stop(): Promise<void>;
}

const root = resolve(__dirname, "../../../testserver");
export const doubleInstalled = existsSync(resolve(root, "node_modules/ws"));

// By a path relative to this module: under the DOM environment an absolute
// one is not found.
export async function startDouble(options: Record<string, unknown> = {}): Promise<RunningDouble> {
  const mod = (await import("../../../testserver/index.mjs" as string)) as {
    startTestServer(o: object): Promise<RunningDouble>;
  };
  return mod.startTestServer(options);
}

// Node 20 has no WebSocket of its own. A browser's socket reports a failure
// as an event and never throws; `ws` throws an "error" that no listener takes,
// as when a socket is closed while still connecting after its handlers were
// removed (a session destroyed before its socket opened). Each socket here
// takes its errors the browser's way.
export async function nodeWebSocket(): Promise<new (url: string) => WebSocket> {
  const mod = (await import(/* @vite-ignore */ resolve(root, "node_modules/ws/wrapper.mjs"))) as {
    WebSocket: new (...args: unknown[]) => { on(event: "error", listener: () => void): unknown };
  };
  class BrowserLikeWebSocket extends mod.WebSocket {
    constructor(...args: unknown[]) {
      super(...args);
      this.on("error", () => {});
    }
  }
  return BrowserLikeWebSocket as unknown as new (url: string) => WebSocket;
}

// A signed-up owner whose own organisation is active, with one vault in it:
// what most suites against the double start from. `label` keeps runs apart.
export async function ownerWithVault(srv: RunningDouble, label: string): Promise<{ owner: ServerClient; vaultId: string }> {
  const owner = new ServerClient({ baseUrl: srv.url });
  const { orgId } = await signUpWithTeam(owner, { name: "Owner", email: `${label}@example.test`, team: { name: "Team", slug: label } });
  const vaultId = (await owner.createVault({ name: "Team", organizationId: orgId })).id;
  return { owner, vaultId };
}
