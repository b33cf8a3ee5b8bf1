// @vitest-environment happy-dom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { deferred } from "../testkit";
import type { UpdateOffer, UpdateProgressEvent } from "../commands";
import { decideGate } from "./gate";
import { FAILURES_KEY, readFailures, readStash, STASH_KEY } from "./records";
import { createUpdateFlow, PERIODIC_CHECK_MS, type UpdateDeps } from "./updateFlow";

let nextRid = 1;
const offer = (version: string, rawJson: Record<string, unknown> = {}, extra: Partial<UpdateOffer> = {}): UpdateOffer => ({
  rid: nextRid++,
  currentVersion: "1.0.0",
  version,
  date: "2026-12-01",
  body: "- Faster",
  rawJson,
  ...extra,
});

function fakes(installed = "1.0.0") {
  const log: string[] = [];
  const deps = {
    hasChannel: vi.fn<UpdateDeps["hasChannel"]>(async () => true),
    check: vi.fn<UpdateDeps["check"]>(async () => null),
    downloadAndInstall: vi.fn<UpdateDeps["downloadAndInstall"]>(async () => {}),
    close: vi.fn(async (rid: number) => void log.push(`close ${rid}`)),
    restart: vi.fn(async () => void log.push("restart")),
    appVersion: vi.fn(async () => installed),
    flush: vi.fn(async () => void log.push("flush")),
  };
  return { deps, log, flow: createUpdateFlow(deps) };
}

const setFailures = (version: string, count: number) => localStorage.setItem(FAILURES_KEY, JSON.stringify({ version, count }));
const setStash = (value: unknown) => localStorage.setItem(STASH_KEY, JSON.stringify(value));

beforeEach(() => localStorage.clear());
afterEach(() => vi.useRealTimers());

describe("check", () => {
  it("holds a newer offer as available with its severity, notes and date", async () => {
    const { deps, flow } = fakes();
    deps.check.mockResolvedValueOnce(offer("1.1.0", { required: false }));
    expect(await flow.check()).toBe(true);
    expect(flow.getState()).toEqual({ phase: "available", version: "1.1.0", severity: "advisory", notes: "- Faster", date: "2026-12-01" });
  });

  it("leaves out empty notes and date", async () => {
    const { deps, flow } = fakes();
    deps.check.mockResolvedValueOnce(offer("1.1.0", {}, { body: "", date: "" }));
    await flow.check();
    expect(flow.getState()).toEqual({ phase: "available", version: "1.1.0", severity: "required" });
  });

  it("refuses an offer of the installed version, naming it twice, and closes it", async () => {
    const { deps, flow, log } = fakes();
    const same = offer("1.0.0");
    deps.check.mockResolvedValueOnce(same);
    expect(await flow.check()).toBe(false);
    expect(flow.getState()).toEqual({
      phase: "error",
      source: "check",
      message: "Refused update manifest: v1.0.0 is not newer than the installed v1.0.0.",
    });
    expect(log).toContain(`close ${same.rid}`);
  });

  it("closes the previously held update when another one replaces it", async () => {
    const { deps, flow, log } = fakes();
    const first = offer("1.1.0");
    deps.check.mockResolvedValueOnce(first).mockResolvedValueOnce(offer("1.2.0"));
    await flow.check();
    await flow.check();
    expect(log).toEqual([`close ${first.rid}`]);
  });

  it("a check that finds nothing, or a refused offer, closes the held update", async () => {
    const { deps, flow, log } = fakes();
    const first = offer("1.1.0");
    const refused = offer("0.9.0");
    const second = offer("1.2.0");
    deps.check.mockResolvedValueOnce(first).mockResolvedValueOnce(null).mockResolvedValueOnce(second).mockResolvedValueOnce(refused);
    for (let i = 0; i < 4; i++) await flow.check();
    expect(log).toEqual([`close ${first.rid}`, `close ${refused.rid}`, `close ${second.rid}`]);
  });

  it("an offer of another version deletes the failure count; the same version keeps it", async () => {
    const { deps, flow } = fakes();
    setFailures("1.1.0", 3);
    deps.check.mockResolvedValueOnce(offer("1.1.0"));
    await flow.check();
    expect(readFailures()).toEqual({ version: "1.1.0", count: 3 });
    deps.check.mockResolvedValueOnce(offer("1.2.0"));
    await flow.check();
    expect(readFailures()).toBeNull();
  });

  it("a failing service sets the check error with its text", async () => {
    const { deps, flow } = fakes();
    deps.check.mockRejectedValueOnce("no update channel: this build has no update endpoint configured");
    expect(await flow.check()).toBe(false);
    expect(flow.getState()).toEqual({ phase: "error", source: "check", message: "no update channel: this build has no update endpoint configured" });
  });

  it("a failed check while an update is latched counts once against that version", async () => {
    const { deps, flow } = fakes();
    deps.check.mockResolvedValueOnce(offer("1.1.0")).mockRejectedValueOnce(new Error("offline"));
    await flow.check();
    await flow.check();
    expect(readFailures()).toEqual({ version: "1.1.0", count: 1 });
    // re-reading the state (as renders do) counts nothing more
    flow.getState();
    expect(readFailures()).toEqual({ version: "1.1.0", count: 1 });
  });
});

describe("install", () => {
  async function held(flowFakes = fakes(), o = offer("1.1.0")) {
    flowFakes.deps.check.mockResolvedValueOnce(o);
    await flowFakes.flow.check();
    return flowFakes;
  }

  it("does nothing without a held update", async () => {
    const { deps, flow } = fakes();
    await flow.install();
    expect(deps.downloadAndInstall).not.toHaveBeenCalled();
    expect(localStorage.getItem(STASH_KEY)).toBeNull();
  });

  it("stashes the version, reports progress, then flushes and restarts", async () => {
    const f = await held();
    const running = deferred<void>();
    let send: (e: UpdateProgressEvent) => void = () => {};
    f.deps.downloadAndInstall.mockImplementationOnce((_rid, onEvent) => ((send = onEvent), running.promise));
    const installing = f.flow.install();
    expect(JSON.parse(localStorage.getItem(STASH_KEY)!)).toEqual({ version: "1.1.0", notes: "- Faster" });
    send({ event: "Started", data: { contentLength: 200 } });
    send({ event: "Progress", data: { chunkLength: 50 } });
    expect(f.flow.getState()).toEqual({ phase: "downloading", version: "1.1.0", severity: "required", downloaded: 50, total: 200 });
    send({ event: "Progress", data: { chunkLength: 150 } });
    send({ event: "Finished" });
    expect(f.flow.getState()).toEqual({ phase: "installing", version: "1.1.0", severity: "required" });
    expect(f.log).toEqual([]);
    running.resolve();
    await installing;
    expect(f.log).toEqual(["flush", "restart"]);
  });

  it("a download without a size keeps the total at 0", async () => {
    const f = await held();
    f.deps.downloadAndInstall.mockImplementationOnce(async (_rid, onEvent) => {
      onEvent({ event: "Started", data: {} });
      onEvent({ event: "Progress", data: { chunkLength: 10 } });
      throw "stop here";
    });
    const states: unknown[] = [];
    f.flow.subscribe(() => states.push(f.flow.getState()));
    await f.flow.install();
    expect(states[1]).toEqual({ phase: "downloading", version: "1.1.0", severity: "required", downloaded: 10, total: 0 });
  });

  it("a failed flush is logged and the restart still happens", async () => {
    const f = await held();
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    f.deps.flush.mockRejectedValueOnce(new Error("disk full"));
    await f.flow.install();
    expect(error).toHaveBeenCalledWith("flush before update relaunch failed", expect.any(Error));
    expect(f.deps.restart).toHaveBeenCalled();
    error.mockRestore();
  });

  it("each failure adds one to that version's count; another version starts again at 1", async () => {
    const f = await held();
    setFailures("0.9.0", 5);
    f.deps.downloadAndInstall.mockRejectedValue("bad signature");
    await f.flow.install();
    expect(readFailures()).toEqual({ version: "1.1.0", count: 1 });
    expect(f.flow.getState()).toEqual({ phase: "error", source: "install", message: "bad signature" });
    await f.flow.install();
    expect(readFailures()).toEqual({ version: "1.1.0", count: 2 });
  });

  it("a restart that fails counts as a failed install", async () => {
    const f = await held();
    f.deps.restart.mockRejectedValueOnce("exec failed");
    await f.flow.install();
    expect(readFailures()).toEqual({ version: "1.1.0", count: 1 });
  });
});

describe("settling the last install and What's new", () => {
  it("an install that did not take counts at the next start", async () => {
    setStash({ version: "1.1.0", notes: null });
    const { flow } = fakes("1.0.0");
    await flow.settleLastInstall();
    expect(readFailures()).toEqual({ version: "1.1.0", count: 1 });
  });

  it("a failed install is counted once: not again at the next start, nor on every later start", async () => {
    const session = fakes("1.0.0");
    session.deps.check.mockResolvedValueOnce(offer("1.1.0"));
    await session.flow.check();
    session.deps.downloadAndInstall.mockRejectedValueOnce("tampered package");
    await session.flow.install();
    expect(readFailures()).toEqual({ version: "1.1.0", count: 1 });
    // three more starts of the old version without an open vault (What's new never runs)
    for (let start = 0; start < 3; start++) await fakes("1.0.0").flow.settleLastInstall();
    expect(readFailures()).toEqual({ version: "1.1.0", count: 1 });
    expect(readStash()?.version).toBe("1.1.0");
  });

  it("a start that found the old version counts that once, however often it starts again", async () => {
    setStash({ version: "1.1.0", notes: null });
    for (let start = 0; start < 3; start++) await fakes("1.0.0").flow.settleLastInstall();
    expect(readFailures()).toEqual({ version: "1.1.0", count: 1 });
  });

  it.each([
    ["1.1.0", "1.1.0"],
    ["v1.1", "1.1.0"],
  ])("stash %s on installed %s: the count is deleted and What's new shows once", async (stashed, installed) => {
    setFailures("1.1.0", 2);
    setStash({ version: stashed, notes: "- Faster" });
    const { flow } = fakes(installed);
    await flow.settleLastInstall();
    expect(readFailures()).toBeNull();
    expect(await flow.whatsNew()).toEqual({ version: stashed, notes: "- Faster" });
    // a remount before it was closed asks again and gets the same
    expect(await flow.whatsNew()).toEqual({ version: stashed, notes: "- Faster" });
    flow.dismissWhatsNew();
    expect(await flow.whatsNew()).toBeNull();
    expect(localStorage.getItem(STASH_KEY)).toBeNull();
    expect(await fakes(installed).flow.whatsNew()).toBeNull();
  });

  it("a newer installed version changes no count; What's new then deletes the stash", async () => {
    setFailures("1.1.0", 2);
    setStash({ version: "1.1.0", notes: null });
    const { flow } = fakes("1.2.0");
    expect(await flow.whatsNew()).toBeNull();
    expect(readFailures()).toEqual({ version: "1.1.0", count: 2 });
    expect(localStorage.getItem(STASH_KEY)).toBeNull();
  });

  it("What's new waits for settling, so the failure of a stash it deletes is still counted", async () => {
    setStash({ version: "1.1.0", notes: null });
    const version = deferred<string>();
    const { deps, flow } = fakes();
    deps.appVersion.mockImplementation(() => version.promise);
    const shown = flow.whatsNew();
    version.resolve("1.0.0");
    expect(await shown).toBeNull();
    expect(readFailures()).toEqual({ version: "1.1.0", count: 1 });
    expect(localStorage.getItem(STASH_KEY)).toBeNull();
  });

  it.each([["not json"], [JSON.stringify({ notes: "x" })], [JSON.stringify(7)]])("a stash %s is deleted by What's new", async (raw) => {
    localStorage.setItem(STASH_KEY, raw);
    const { flow } = fakes();
    expect(await flow.whatsNew()).toBeNull();
    expect(localStorage.getItem(STASH_KEY)).toBeNull();
  });
});

describe("start and the periodic check", () => {
  it("settles, checks, then checks every 15 minutes, skipping while one runs", async () => {
    vi.useFakeTimers();
    setStash({ version: "1.1.0", notes: null });
    const { deps, flow } = fakes("1.0.0");
    await flow.start();
    expect(readFailures()).toEqual({ version: "1.1.0", count: 1 });
    expect(deps.check).toHaveBeenCalledTimes(1);
    const pending = deferred<UpdateOffer | null>();
    deps.check.mockImplementationOnce(() => pending.promise);
    await vi.advanceTimersByTimeAsync(PERIODIC_CHECK_MS);
    expect(deps.check).toHaveBeenCalledTimes(2);
    await vi.advanceTimersByTimeAsync(PERIODIC_CHECK_MS);
    expect(deps.check).toHaveBeenCalledTimes(2);
    pending.resolve(null);
    await vi.advanceTimersByTimeAsync(PERIODIC_CHECK_MS);
    expect(deps.check).toHaveBeenCalledTimes(3);
    flow.stop();
  });

  it("a build without a channel settles but never checks, at start, on the timer or when asked", async () => {
    vi.useFakeTimers();
    setStash({ version: "1.1.0", notes: null });
    const { deps, flow } = fakes("1.0.0");
    deps.hasChannel.mockResolvedValue(false);
    await flow.start();
    expect(readFailures()).toEqual({ version: "1.1.0", count: 1 });
    expect(flow.getState()).toEqual({ phase: "nochannel" });
    await vi.advanceTimersByTimeAsync(PERIODIC_CHECK_MS * 2);
    expect(await flow.check()).toBe(false);
    await flow.checkThenInstall();
    expect(deps.check).not.toHaveBeenCalled();
    expect(deps.hasChannel).toHaveBeenCalledTimes(1);
    expect(flow.getState()).toEqual({ phase: "nochannel" });
    flow.stop();
  });

  it("a channel that cannot be asked about is checked as before", async () => {
    const { deps, flow } = fakes();
    deps.hasChannel.mockRejectedValue("unknown command");
    await flow.start();
    expect(deps.check).toHaveBeenCalledTimes(1);
    expect(flow.getState()).toEqual({ phase: "uptodate" });
    flow.stop();
  });
});

describe("wall or banner", () => {
  it("three failed installs of X give the banner; an offer of Y deletes the count and walls again", async () => {
    const { deps, flow } = fakes();
    deps.check.mockResolvedValue(offer("1.1.0"));
    deps.downloadAndInstall.mockRejectedValue("network down");
    await flow.check();
    const view = () => decideGate(flow.getState(), flow.getLatched(), readFailures());
    expect(view().kind).toBe("wall");
    await flow.install();
    await flow.install();
    expect(view()).toEqual({ kind: "wall", version: "1.1.0", severity: "required" });
    await flow.install();
    expect(view()).toEqual({ kind: "banner", version: "1.1.0", severity: "required" });
    await flow.check();
    expect(view().kind).toBe("banner");
    deps.check.mockResolvedValue(offer("1.2.0"));
    await flow.check();
    expect(readFailures()).toBeNull();
    expect(view()).toEqual({ kind: "wall", version: "1.2.0", severity: "required" });
  });

  it("a check with nothing newer drops the latched update", async () => {
    const { deps, flow } = fakes();
    deps.check.mockResolvedValueOnce(offer("1.1.0")).mockResolvedValueOnce(null).mockRejectedValueOnce("offline");
    await flow.check();
    await flow.check();
    await flow.check();
    expect(decideGate(flow.getState(), flow.getLatched(), readFailures())).toEqual({ kind: "error-banner", message: "offline" });
  });
});
