// What the sync benchmark puts into the program's page beside the program's
// own sync: bare stand-ins for its floors (a Hocuspocus provider that relays
// one character, a bare CodeMirror bound to its own provider by
// y-codemirror.next, and a bare WebSocket that reads the vault feed and
// writes the same texts through the command layer), and the clocks that time
// the editors. Times are wall-clock milliseconds (time origin plus the page's
// clock), so the two program instances' pages can be compared.
import { EditorState } from "@codemirror/state";
import { EditorView } from "@codemirror/view";
import { HocuspocusProvider } from "@hocuspocus/provider";
import { yCollab } from "y-codemirror.next";
import * as Y from "yjs";
import { writeNote } from "../src/commands";

const wall = () => performance.timeOrigin + performance.now();

type Arrival = [length: number, at: number];

// ---- one character between two bare providers

let relay: { provider: HocuspocusProvider; text: Y.Text; arrivals: Arrival[] } | null = null;

function relayOpen(url: string, name: string, token: string): Promise<boolean> {
  relayClose();
  const doc = new Y.Doc();
  const text = doc.getText("content");
  const arrivals: Arrival[] = [];
  text.observe((e) => {
    if (!e.transaction.local) arrivals.push([text.length, wall()]);
  });
  const provider = new HocuspocusProvider({ url, name, document: doc, token });
  relay = { provider, text, arrivals };
  return new Promise((resolve) => {
    if (provider.isSynced) resolve(true);
    provider.on("synced", () => resolve(true));
    setTimeout(() => resolve(provider.isSynced), 10000);
  });
}

function relayClose(): void {
  relay?.provider.destroy();
  relay = null;
}

// Appends one character; returns when it was handed to the document.
function relayType(ch: string): number {
  if (!relay) throw new Error("no relay provider");
  const at = wall();
  relay.text.insert(relay.text.length, ch);
  return at;
}

const relayLength = () => relay?.text.length ?? -1;

// The first arrival that made the text at least `length` long.
function arrivalOf(list: Arrival[], length: number): number | null {
  const hit = list.find(([len]) => len >= length);
  return hit ? hit[1] : null;
}

const relayArrival = (length: number) => arrivalOf(relay?.arrivals ?? [], length);

// ---- a bare CodeMirror with y-codemirror.next on its own provider, with its
// awareness and the others' carets, in a corner of the page

// An update of an editor that changed its text: when it began, when the new
// state was computed, when it ended.
type UpdateSpan = [start: number, stateAt: number, end: number];

interface ClockedView {
  state: { doc: { length: number } };
  contentDOM: HTMLElement;
  update(transactions: readonly { state: unknown; docChanged: boolean }[]): void;
}

type EditorClock = {
  observer: MutationObserver;
  arrivals: Arrival[];
  keys: number[];
  updates: UpdateSpan[];
  dom: HTMLElement;
  onKey: (e: Event) => void;
  view: ClockedView;
};

// Records when `view`'s content changes on screen (its length then), when a
// key reaches it (the input event's own time stamp), and how its updates
// that change the text spend their time.
function clockEditor(view: ClockedView): EditorClock {
  const arrivals: Arrival[] = [];
  const keys: number[] = [];
  const updates: UpdateSpan[] = [];
  const observer = new MutationObserver(() => arrivals.push([view.state.doc.length, wall()]));
  observer.observe(view.contentDOM, { childList: true, subtree: true, characterData: true });
  const onKey = (e: Event) => keys.push(performance.timeOrigin + e.timeStamp);
  view.contentDOM.addEventListener("beforeinput", onKey, true);
  // the view's own method, shadowed on the instance while it is on the clock
  const update = Object.getPrototypeOf(view).update as ClockedView["update"];
  view.update = (transactions) => {
    if (!transactions.some((tr) => tr.docChanged)) return update.call(view, transactions);
    const start = wall();
    for (const tr of transactions) void tr.state;
    const stateAt = wall();
    update.call(view, transactions);
    if (updates.length < SOCKET_LOG_LIMIT) updates.push([start, stateAt, wall()]);
  };
  return { observer, arrivals, keys, updates, dom: view.contentDOM, onKey, view };
}

function unclock(clock: EditorClock | null): void {
  if (!clock) return;
  clock.observer.disconnect();
  clock.dom.removeEventListener("beforeinput", clock.onKey, true);
  delete (clock.view as Partial<ClockedView>).update;
}

let bare: { provider: HocuspocusProvider; view: EditorView; host: HTMLElement; clock: EditorClock } | null = null;

function bareOpen(url: string, name: string, token: string, user: { name: string; color: string }): Promise<boolean> {
  bareClose();
  const doc = new Y.Doc();
  const text = doc.getText("content");
  const provider = new HocuspocusProvider({ url, name, document: doc, token });
  provider.awareness?.setLocalStateField("user", user);
  const host = document.createElement("div");
  host.className = "bench-bare-editor";
  Object.assign(host.style, { position: "fixed", right: "0", bottom: "0", width: "420px", height: "180px", zIndex: "10000", background: "#fff", overflow: "auto" });
  document.body.appendChild(host);
  const view = new EditorView({ state: EditorState.create({ doc: text.toString(), extensions: [yCollab(text, provider.awareness)] }), parent: host });
  bare = { provider, view, host, clock: clockEditor(view) };
  return new Promise((resolve) => {
    if (provider.isSynced) resolve(true);
    provider.on("synced", () => resolve(true));
    setTimeout(() => resolve(provider.isSynced), 10000);
  });
}

function bareClose(): void {
  if (!bare) return;
  unclock(bare.clock);
  bare.view.destroy();
  bare.provider.destroy();
  bare.host.remove();
  bare = null;
}

// The caret at the end of the bare editor, focused, so the next typed key lands there.
function bareFocus(): boolean {
  if (!bare) return false;
  bare.view.dispatch({ selection: { anchor: bare.view.state.doc.length } });
  bare.view.focus();
  return true;
}

const bareLength = () => bare?.view.state.doc.length ?? -1;
const bareArrival = (length: number) => arrivalOf(bare?.clock.arrivals ?? [], length);
const bareKeyAt = () => bare?.clock.keys[bare.clock.keys.length - 1] ?? null;
const bareUpdates = () => bare?.clock.updates.slice() ?? [];

// ---- when each message of a note socket went out or came in, by document
// and message kind (the protocol's messages begin with the document's name
// and a kind, 0 for document sync), so a keystroke's time can be split into
// its stages. Every socket to /sync made after this script ran is logged.

// "done" is when the page's own handling of a message that came in has
// ended (a listener after the protocol client's).
type SocketEvent = [at: number, direction: "out" | "in" | "done", doc: string, kind: number];
const socketLog: SocketEvent[] = [];
const SOCKET_LOG_LIMIT = 20000;

function readVarUint(bytes: Uint8Array, at: number): [value: number, next: number] {
  let value = 0;
  let shift = 0;
  for (;;) {
    const b = bytes[at++];
    if (b === undefined) return [-1, at];
    value += (b & 0x7f) * 2 ** shift;
    shift += 7;
    if (b < 0x80) return [value, at];
  }
}

function logMessage(direction: SocketEvent[1], data: unknown): void {
  const at = wall();
  let bytes: Uint8Array | null = null;
  if (data instanceof ArrayBuffer) bytes = new Uint8Array(data);
  else if (ArrayBuffer.isView(data)) bytes = new Uint8Array(data.buffer, data.byteOffset, data.byteLength);
  if (!bytes || socketLog.length >= SOCKET_LOG_LIMIT) return;
  const [length, from] = readVarUint(bytes, 0);
  if (length < 0 || from + length > bytes.length) return;
  const doc = new TextDecoder().decode(bytes.subarray(from, from + length));
  socketLog.push([at, direction, doc, readVarUint(bytes, from + length)[0]]);
}

const NativeWebSocket = globalThis.WebSocket;
const isNoteSocket = (url: string | URL) => /\/sync$/.test(String(url));

class LoggedWebSocket extends NativeWebSocket {
  constructor(url: string | URL, protocols?: string | string[]) {
    super(url, protocols);
    // registered before the protocol client's own handler, so it runs first;
    // the second one after it (the client registers its own at once)
    if (isNoteSocket(url)) {
      this.addEventListener("message", (e) => logMessage("in", e.data));
      queueMicrotask(() => this.addEventListener("message", (e) => logMessage("done", e.data)));
    }
  }

  override send(data: string | ArrayBufferLike | Blob | ArrayBufferView): void {
    if (isNoteSocket(this.url)) logMessage("out", data);
    super.send(data);
  }
}
globalThis.WebSocket = LoggedWebSocket;

const socketEvents = () => socketLog.slice();

// ---- the program's editor

interface PaneView extends ClockedView {
  state: { doc: { length: number; toString(): string } };
  dispatch(transaction: unknown): void;
  focus(): void;
}

const paneView = (): PaneView | null =>
  ((globalThis as Record<string, unknown>).__CORVELLE_EDITOR_PANE__ as { editor?: () => PaneView | null } | undefined)?.editor?.() ?? null;

let editorWatch: EditorClock | null = null;

// The open note's editor on the clock.
function watchEditor(): boolean {
  unwatchEditor();
  const view = paneView();
  if (!view) return false;
  editorWatch = clockEditor(view);
  return true;
}

function unwatchEditor(): void {
  unclock(editorWatch);
  editorWatch = null;
}

const editorArrival = (length: number) => arrivalOf(editorWatch?.arrivals ?? [], length);
const lastKeyAt = () => editorWatch?.keys[editorWatch.keys.length - 1] ?? null;
const editorUpdates = () => editorWatch?.updates.slice() ?? [];
const editorLength = () => paneView()?.state.doc.length ?? -1;
const editorText = () => paneView()?.state.doc.toString() ?? null;

// Puts the caret just before `marker` (or at the end when it is absent or
// null) and focuses the editor, so the next typed key lands there.
function caretBefore(marker: string | null): boolean {
  const view = paneView();
  if (!view) return false;
  const text = view.state.doc.toString();
  const at = marker === null ? -1 : text.indexOf(marker);
  view.dispatch({ selection: { anchor: at < 0 ? text.length : at } });
  view.focus();
  return true;
}

// ---- the vault feed read by a bare WebSocket, its texts written as they come

const floorTexts = new Map<string, { path: string; text: string }>();
let floor: { startedAt: number; endedAt: number | null; frames: number; written: number; error: string | null } | null = null;

function floorLoad(rows: [docId: string, path: string, text: string][]): number {
  for (const [docId, path, text] of rows) floorTexts.set(docId, { path, text });
  return floorTexts.size;
}

function floorStart(wsUrl: string, token: string, epoch: number | null): boolean {
  const run = { startedAt: wall(), endedAt: null as number | null, frames: 0, written: 0, error: null as string | null };
  floor = run;
  const queue: string[] = [];
  let ready = false;
  let writing = false;
  const decoder = new TextDecoder();
  const finishIfDone = () => {
    if (ready && !writing && queue.length === 0 && run.endedAt === null) {
      run.endedAt = wall();
      ws.close();
    }
  };
  const drain = async () => {
    if (writing) return;
    writing = true;
    try {
      while (queue.length) {
        const note = floorTexts.get(queue.shift()!);
        if (note) {
          await writeNote(note.path, note.text, epoch);
          run.written++;
        }
      }
    } catch (e) {
      run.error = String(e);
    } finally {
      writing = false;
      finishIfDone();
    }
  };
  const ws = new WebSocket(wsUrl);
  ws.binaryType = "arraybuffer";
  ws.onopen = () => ws.send(JSON.stringify({ t: "hello", token, manifest: {}, priority: [], origin: "bench-floor", caps: ["voice"] }));
  ws.onmessage = (e) => {
    if (typeof e.data === "string") {
      if ((JSON.parse(e.data) as { t?: string }).t === "ready") {
        ready = true;
        finishIfDone();
      }
      return;
    }
    const bytes = new Uint8Array(e.data as ArrayBuffer);
    if (bytes.length < 2 || bytes[0] === 1) return;
    const length = (bytes[0] << 8) | bytes[1];
    if (bytes.length < 2 + length) return;
    run.frames++;
    queue.push(decoder.decode(bytes.subarray(2, 2 + length)));
    void drain();
  };
  ws.onerror = () => (run.error ??= "the socket failed");
  return true;
}

const floorState = () => (floor ? { ...floor, ms: floor.endedAt === null ? null : floor.endedAt - floor.startedAt } : null);

// ---- the program's own backfill, timed from the start until it has settled

interface SyncHandles {
  startVaultSync(args: unknown): Promise<unknown>;
  vaultSyncState(): Promise<{ status: string; done: number; total: number; queued: number; backfillSettled: boolean; hotSize: number }>;
}

let backfill: { startedAt: number; endedAt: number | null; last: unknown; error: string | null } | null = null;

function backfillStart(args: unknown): boolean {
  const sync = (globalThis as { __CORVELLE_AUTOMATION__?: { sync?: SyncHandles } }).__CORVELLE_AUTOMATION__?.sync;
  if (!sync) throw new Error("the sync automation handles are missing");
  const run = { startedAt: wall(), endedAt: null as number | null, last: null as unknown, error: null as string | null };
  backfill = run;
  void (async () => {
    try {
      await sync.startVaultSync(args);
      for (;;) {
        const s = await sync.vaultSyncState();
        run.last = s;
        if (s.status === "synced" && s.backfillSettled) break;
        await new Promise((r) => setTimeout(r, 10));
      }
      run.endedAt = wall();
    } catch (e) {
      run.error = String(e);
    }
  })();
  return true;
}

const backfillState = () => (backfill ? { ...backfill, ms: backfill.endedAt === null ? null : backfill.endedAt - backfill.startedAt } : null);

// ---- where a run's time goes: every native command's count and time. The
// bridge itself is frozen, but it sends each command as a fetch of its own
// (the command's name ends the path, the bridge's token is the query `t`),
// so timing the page's fetch sees every one.

let commandTimes: Map<string, { count: number; ms: number }> | null = null;
let fetchWrapped = false;

function profileCommands(): boolean {
  commandTimes = new Map();
  if (fetchWrapped) return true;
  fetchWrapped = true;
  const fetchImpl = globalThis.fetch.bind(globalThis);
  globalThis.fetch = (input: RequestInfo | URL, init?: RequestInit) => {
    const call = fetchImpl(input, init);
    const url = new URL(typeof input === "string" ? input : input instanceof URL ? input.href : input.url, location.href);
    if (!url.searchParams.has("t")) return call;
    const command = decodeURIComponent(url.pathname.slice(url.pathname.lastIndexOf("/") + 1));
    const started = performance.now();
    const done = () => {
      const times = commandTimes?.get(command) ?? { count: 0, ms: 0 };
      times.count++;
      times.ms += performance.now() - started;
      commandTimes?.set(command, times);
    };
    call.then(done, done);
    return call;
  };
  return true;
}

const commandProfile = () => Object.fromEntries(commandTimes ?? []);

(globalThis as Record<string, unknown>).__corvelleSyncBench = {
  profileCommands,
  commandProfile,
  socketEvents,
  relayOpen,
  relayClose,
  relayType,
  relayLength,
  relayArrival,
  bareOpen,
  bareClose,
  bareFocus,
  bareLength,
  bareArrival,
  bareKeyAt,
  bareUpdates,
  watchEditor,
  editorUpdates,
  unwatchEditor,
  editorArrival,
  lastKeyAt,
  editorLength,
  editorText,
  caretBefore,
  floorLoad,
  floorStart,
  floorState,
  backfillStart,
  backfillState,
};
