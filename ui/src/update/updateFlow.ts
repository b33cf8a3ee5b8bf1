// The update flow: one state for the whole front end, the held update of the
// last successful check, and the operations check, install, periodic check,
// settling the last install and What's new. Effects arrive as `UpdateDeps`,
// so tests drive the flow with fakes.
import { addFailure, clearFailures, clearStash, readFailures, readStash, writeStash } from "./records";
import { updateSeverity, type UpdateSeverity } from "./severity";
import { compareVersions, isNewer, isSameVersion } from "./version";
import type { UpdateOffer, UpdateProgressEvent } from "../commands";

export type UpdateState =
  | { phase: "idle" }
  | { phase: "checking" }
  | { phase: "available"; version: string; severity: UpdateSeverity; notes?: string; date?: string }
  | { phase: "downloading"; version: string; severity: UpdateSeverity; downloaded: number; total: number }
  | { phase: "installing"; version: string; severity: UpdateSeverity }
  | { phase: "uptodate" }
  // this build has no update channel: nothing is ever checked
  | { phase: "nochannel" }
  | { phase: "error"; source: "check" | "install"; message: string };

export interface LatchedUpdate {
  version: string;
  severity: UpdateSeverity;
}

export interface UpdateDeps {
  hasChannel(): Promise<boolean>;
  check(): Promise<UpdateOffer | null>;
  downloadAndInstall(rid: number, onEvent: (e: UpdateProgressEvent) => void): Promise<void>;
  close(rid: number): Promise<unknown>;
  restart(): Promise<unknown>;
  appVersion(): Promise<string>;
  flush(): Promise<void>;
}

export interface WhatsNewContent {
  version: string;
  notes: string | null;
}

export const PERIODIC_CHECK_MS = 900_000;

const messageOf = (e: unknown) => (e instanceof Error ? e.message : typeof e === "string" ? e : String(e));

export function refusalMessage(offered: string, installed: string): string {
  return `Refused update manifest: v${offered} is not newer than the installed v${installed}.`;
}

export function createUpdateFlow(deps: UpdateDeps) {
  let state: UpdateState = { phase: "idle" };
  let held: UpdateOffer | null = null;
  let latched: LatchedUpdate | null = null;
  const listeners = new Set<() => void>();
  let settled: Promise<void> | null = null;
  let timer: ReturnType<typeof setInterval> | null = null;

  const closeQuietly = (offer: UpdateOffer) => {
    deps.close(offer.rid).catch((e) => console.warn("[update] closing the update failed", e));
  };

  function setState(next: UpdateState) {
    if (next.phase === "available") latched = { version: next.version, severity: next.severity };
    // A failed check while an update is latched counts against that version,
    // once per failure (here, not in a screen that may render many times).
    if (next.phase === "error" && next.source === "check" && latched) addFailure(latched.version);
    state = next;
    listeners.forEach((l) => l());
  }

  function dropHeld() {
    if (held) closeQuietly(held);
    held = null;
    // Nothing is offered any more: no wall or banner for an older offer.
    latched = null;
  }

  // Asked once per page. An answer that fails counts as a channel, so the
  // check runs and reports whatever is wrong.
  let channel: Promise<boolean> | null = null;
  const hasChannel = () =>
    (channel ??= deps.hasChannel().catch((e) => {
      console.warn("[update] the update channel is unknown", e);
      return true;
    }));

  async function check(): Promise<boolean> {
    if (!(await hasChannel())) {
      if (state.phase !== "nochannel") setState({ phase: "nochannel" });
      return false;
    }
    setState({ phase: "checking" });
    try {
      const offer = await deps.check();
      if (!offer) {
        dropHeld();
        setState({ phase: "uptodate" });
        return false;
      }
      if (!isNewer(offer.version, offer.currentVersion)) {
        closeQuietly(offer);
        if (held === offer) held = null;
        dropHeld();
        setState({ phase: "error", source: "check", message: refusalMessage(offer.version, offer.currentVersion) });
        return false;
      }
      const failures = readFailures();
      if (failures && failures.version !== offer.version) clearFailures();
      if (held && held !== offer && held.rid !== offer.rid) closeQuietly(held);
      held = offer;
      setState({
        phase: "available",
        version: offer.version,
        severity: updateSeverity(offer.rawJson, offer.currentVersion),
        ...(offer.body ? { notes: offer.body } : {}),
        ...(offer.date ? { date: offer.date } : {}),
      });
      return true;
    } catch (e) {
      setState({ phase: "error", source: "check", message: messageOf(e) });
      return false;
    }
  }

  async function install(): Promise<void> {
    const offer = held;
    if (!offer) return;
    const version = offer.version;
    const severity = updateSeverity(offer.rawJson, offer.currentVersion);
    writeStash({ version, notes: offer.body ? offer.body : null });
    let downloaded = 0;
    let total = 0;
    try {
      await deps.downloadAndInstall(offer.rid, (e) => {
        if (e.event === "Started") {
          total = e.data?.contentLength ?? 0;
          downloaded = 0;
          setState({ phase: "downloading", version, severity, downloaded, total });
        } else if (e.event === "Progress") {
          downloaded += e.data.chunkLength;
          setState({ phase: "downloading", version, severity, downloaded, total });
        } else if (e.event === "Finished") {
          setState({ phase: "installing", version, severity });
        }
      });
      try {
        await deps.flush();
      } catch (e) {
        console.error("flush before update relaunch failed", e);
      }
      await deps.restart();
    } catch (e) {
      addFailure(version);
      // Counted now: the next start, still on the old version, must not count it again.
      writeStash({ version, notes: offer.body ? offer.body : null, counted: true });
      setState({ phase: "error", source: "install", message: messageOf(e) });
    }
  }

  const busy = () => state.phase === "checking" || state.phase === "downloading" || state.phase === "installing";

  async function periodicCheck(): Promise<void> {
    if (busy()) return;
    await check();
  }

  async function settleNow(): Promise<void> {
    const stash = readStash();
    if (!stash) return;
    let installed: string;
    try {
      installed = await deps.appVersion();
    } catch (e) {
      console.warn("[update] installed version unavailable", e);
      return;
    }
    const c = compareVersions(installed, stash.version);
    if (c === 0) {
      clearFailures();
      return;
    }
    // A newer program, a version that does not parse, or a failure this
    // stash already counted: nothing to add.
    if (c === null || c > 0 || stash.counted) return;
    addFailure(stash.version);
    writeStash({ ...stash, counted: true });
  }

  // Runs once per page; What's new waits for it.
  function settleLastInstall(): Promise<void> {
    settled ??= settleNow().catch((e) => console.warn("[update] settling the last install failed", e));
    return settled;
  }

  async function whatsNewNow(): Promise<WhatsNewContent | null> {
    await settleLastInstall();
    const stash = readStash();
    if (!stash) {
      clearStash();
      return null;
    }
    let installed: string;
    try {
      installed = await deps.appVersion();
    } catch {
      return null;
    }
    if (isSameVersion(stash.version, installed)) return { version: stash.version, notes: stash.notes };
    clearStash();
    return null;
  }

  // Worked out once per page, when the shell of an open vault first shows; a
  // later ask (a remount) gets the same answer until the dialog is closed.
  let whatsNewAnswer: Promise<WhatsNewContent | null> | null = null;
  let whatsNewClosed = false;
  function whatsNew(): Promise<WhatsNewContent | null> {
    whatsNewAnswer ??= whatsNewNow();
    return whatsNewAnswer.then((c) => (whatsNewClosed ? null : c));
  }

  // Settle, check, then check every 15 minutes for the life of the page;
  // a build without a channel only settles.
  let started = false;
  async function start(): Promise<void> {
    if (started) return;
    started = true;
    await settleLastInstall();
    if (!(await hasChannel())) {
      setState({ phase: "nochannel" });
      return;
    }
    timer = setInterval(() => void periodicCheck(), PERIODIC_CHECK_MS);
    await check();
  }

  async function checkThenInstall(): Promise<void> {
    if (await check()) await install();
  }

  return {
    getState: () => state,
    getLatched: () => latched,
    subscribe(listener: () => void): () => void {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    check,
    install,
    checkThenInstall,
    periodicCheck,
    settleLastInstall,
    whatsNew,
    dismissWhatsNew() {
      whatsNewClosed = true;
      clearStash();
    },
    start,
    stop() {
      if (timer !== null) clearInterval(timer);
      timer = null;
      started = false;
    },
  };
}

export type UpdateFlow = ReturnType<typeof createUpdateFlow>;
