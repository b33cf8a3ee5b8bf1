// @vitest-environment node
// The sync manager against the team-server double when the server stops
// answering for a while: the run that stopped on its failures is taken up
// again by itself, with nothing changed on disk and no restart.
import { describe, expect, it } from "vitest";
import { Awareness } from "y-protocols/awareness";
import { doubleInstalled } from "../../server/testDouble";
import { NoteSyncSession, type NoteSyncSessionOptions, type NoteSyncStatus } from "../session/noteSyncSession";
import type { ManagedSession } from "./managerDeps";
import { memoryDiskIo } from "./managerTestKit";
import { srv, WebSocketImpl, until, team, type Device, device, enable, serverNote, handTimers, onTheDouble } from "./managerDoubleKit";
import { RUN_RETRY_BASE_MS } from "./runRetry";

// A session whose server never answers; `gate` holds its answer back.
class UnansweredSession implements ManagedSession {
  readonly awareness: Awareness;
  readonly status: NoteSyncStatus = "error";
  readonly readOnly = false;
  readonly isSynced = false;
  readonly pending = false;
  constructor(
    o: NoteSyncSessionOptions,
    private readonly gate: Promise<void>,
  ) {
    this.awareness = new Awareness(o.doc);
  }
  whenSynced(): Promise<void> {
    return this.gate;
  }
  async whenFlushed(): Promise<boolean> {
    return false;
  }
  refreshAccess(): void {}
  destroy(): void {
    this.awareness.destroy();
  }
}

// Sessions that go unanswered while `down` says so, real ones after.
function flakyServer(down: () => boolean) {
  const seen = { unanswered: 0, answered: new Map<string, number>() };
  let open!: () => void;
  let gate = Promise.resolve();
  return {
    seen,
    // unanswered sessions from now on wait until `release`
    hold() {
      gate = new Promise((r) => (open = r));
    },
    release: () => open(),
    newSession: (o: NoteSyncSessionOptions): ManagedSession => {
      if (down()) {
        seen.unanswered += 1;
        return new UnansweredSession(o, gate);
      }
      seen.answered.set(o.docId, (seen.answered.get(o.docId) ?? 0) + 1);
      return new NoteSyncSession({ ...o, WebSocketPolyfill: WebSocketImpl });
    },
  };
}

const notes = (n: number, text: (i: number) => string) => Object.fromEntries(Array.from({ length: n }, (_, i) => [`n${String(i).padStart(2, "0")}.md`, text(i)]));

describe.skipIf(!doubleInstalled)("a run that stopped on its failures", () => {
  onTheDouble();

  // More notes than the run has in flight, so that some fail and others are
  // never reached before it stops; nothing else happens on the vault after.
  const N = 30;

  it.each([
    ["an uploading member: every note's text reaches the server", "uploading"],
    ["a joining member: every teammate's text reaches its file", "joining"],
  ] as const)("%s once the server answers again", async (_, who) => {
    const t = await team();
    let d: Device;
    // the server answers no note of the first run
    let firstRun: unknown;
    const server = flakyServer(() => {
      const run = d.manager["uploader"];
      firstRun ??= run;
      return run === firstRun;
    });
    const mine = notes(N, (i) => `Mine ${i}\n`);
    const theirs = notes(N, (i) => `Theirs ${i}\n`);
    if (who === "joining") for (const [p, text] of Object.entries(theirs)) await serverNote(t, p, text);
    // The vault socket is away too: nothing but the run carries the texts,
    // and no notice of it starts another.
    srv.faults.status("/vault-sync", 503);
    d = device(t, who === "uploading" ? mine : {}, { newSession: server.newSession });
    await enable(d);
    // the notice of a registry change, which starts the run
    d.manager.handleRegistryChanged();
    const done =
      who === "uploading"
        ? () => Object.entries(mine).every(([p, text]) => srv.state.noteText(d.manager.registry.getMapping(p)!.docId) === text)
        : () => Object.entries(theirs).every(([p, text]) => d.disk.files.get(p) === text);
    await until("the first run stopped", () => server.seen.unanswered >= 10 && !d.manager["uploader"]?.isRunning(), 15_000);
    expect(done()).toBe(false);
    await until("every text through", done, 20_000);
    expect(server.seen.answered.size).toBe(N);
  }, 45_000);

  describe("on timers the test fires", () => {
    async function stalled(files: Record<string, string>, startDown = true) {
      const t = await team();
      let down = startDown;
      const server = flakyServer(() => down);
      const timers = handTimers();
      // a document that fails to open, once
      const unopenable = new Set<string>();
      const d: Device = device(t, files, {
        newSession: server.newSession,
        setTimeout: timers.setTimeout,
        clearTimeout: timers.clearTimeout,
        bridgeIo: () => {
          const io = memoryDiskIo(d.disk);
          const load = io.persistence.loadState.bind(io.persistence);
          io.persistence.loadState = async (docId) => {
            if (unopenable.delete(docId)) throw new Error("the disk is busy");
            return load(docId);
          };
          return io;
        },
      });
      await enable(d);
      // the other timers' delays are whole milliseconds, a retry's is jittered
      const retryDelay = () => timers.delays().find((ms) => !Number.isInteger(ms)) ?? null;
      // the retry armed after a stopped run, fired
      const fireRetry = async () => {
        await until("a retry armed", () => retryDelay() !== null && !d.manager["uploader"]?.isRunning());
        const ms = retryDelay()!;
        timers.fire(ms);
        return ms;
      };
      const serverDown = (now: boolean) => void (down = now);
      return { d, server, timers, fireRetry, retryDelay, serverDown, unopenable };
    }

    it("tries again after a growing delay, reset by a run that got through, and never reads synced meanwhile", async () => {
      const files = notes(N, (i) => `Mine ${i}\n`);
      const { d, server, timers, fireRetry, retryDelay, serverDown } = await stalled(files);
      await until("the first run stopped", () => server.seen.unanswered >= 10 && !d.manager["uploader"]?.isRunning());
      const delays: number[] = [];
      const statuses: string[] = [];
      for (let i = 0; i < 3; i++) {
        statuses.push(d.manager.syncStatus());
        delays.push(await fireRetry());
      }
      // each between half and all of 2 s doubled per try
      delays.forEach((ms, i) => expect(ms).toBeGreaterThanOrEqual((RUN_RETRY_BASE_MS * 2 ** i) / 2));
      delays.forEach((ms, i) => expect(ms).toBeLessThanOrEqual(RUN_RETRY_BASE_MS * 2 ** i));
      await until("the third try over", () => retryDelay() !== null && !d.manager["uploader"]?.isRunning());
      statuses.push(d.manager.syncStatus());
      expect(statuses.filter((s) => s === "synced")).toEqual([]);
      serverDown(false);
      await fireRetry();
      const pushed = () => Object.keys(files).every((p) => d.manager.registry.isPushed(d.manager.registry.getMapping(p)!.docId));
      await until("every note pushed", pushed);
      expect(d.manager.syncStatus()).toBe("synced");
      expect(server.seen.answered.size).toBe(N);

      // a change that then fails is tried again after the shortest delay, and goes up
      serverDown(true);
      d.disk.files.set("n03.md", "Mine 3\nmore\n");
      d.manager.handleLocalFilesChanged([{ path: "n03.md", kind: "modified" }]);
      timers.fire(800);
      await until("the change failed", () => retryDelay() !== null && !d.manager["uploader"]?.isRunning());
      expect(retryDelay()).toBeLessThanOrEqual(RUN_RETRY_BASE_MS);
      expect(d.manager.syncStatus()).not.toBe("synced");
      serverDown(false);
      await fireRetry();
      timers.fire(800);
      const docId = d.manager.registry.getMapping("n03.md")!.docId;
      await until("the change on the server", () => srv.state.noteText(docId) === "Mine 3\nmore\n");
    }, 45_000);

    it("takes the file of a change whose note could not be opened in again when it is tried again", async () => {
      const { d, timers, fireRetry, unopenable } = await stalled({ "a.md": "A\n", "b.md": "B\n" }, false);
      const docId = () => d.manager.registry.getMapping("a.md")!.docId;
      await until("the first round", () => srv.state.noteText(docId()) === "A\n" && !d.manager["uploader"]?.isRunning());
      unopenable.add(docId());
      d.disk.files.set("a.md", "A\nmore\n");
      d.manager.handleLocalFilesChanged([{ path: "a.md", kind: "modified" }]);
      timers.fire(800);
      await fireRetry();
      await until("the run the retry started over", () => !d.manager["uploader"]?.isRunning());
      timers.fire(800);
      await until("the change on the server", () => srv.state.noteText(docId()) === "A\nmore\n");
    }, 45_000);

    it("starts no second run while one is under way, and nothing more once sync is off", async () => {
      const { d, server, timers, fireRetry, retryDelay } = await stalled(notes(12, (i) => `Mine ${i}\n`));
      await until("the first run stopped", () => server.seen.unanswered >= 10 && !d.manager["uploader"]?.isRunning());
      const first = retryDelay();
      // a registry notice starts a run that hangs on the server
      server.hold();
      d.manager.handleRegistryChanged();
      timers.fire(250);
      await until("a run under way", () => d.manager["uploader"]?.isRunning() ?? false);
      const running = d.manager["uploader"];
      timers.fire(first!);
      expect(d.manager["uploader"]).toBe(running);
      // looked at again shortly, the run still under way
      expect(retryDelay()).toBeLessThanOrEqual(RUN_RETRY_BASE_MS);
      server.release();
      await fireRetry();
      await until("the retried run under way and over", () => !d.manager["uploader"]?.isRunning() && retryDelay() !== null);
      await d.manager.disable();
      expect(retryDelay()).toBeNull();
    }, 45_000);
  });
});
