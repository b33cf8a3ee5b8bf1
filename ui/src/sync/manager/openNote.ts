// The note open in the editor. A mapped note gets its live session; one
// that opens without text, or with a seed never joined with the server's
// copy, gets the server's copy apart from it in a relay, weighed against the
// file and joined once the server answers.
import { Awareness } from "y-protocols/awareness";
import { ORIGIN_DISK, type NoteBridge } from "../../bridge/NoteBridge";
import { threeWayMerge } from "../../bridge/threeWayMerge";
import type { OpenedDoc } from "../../editor/pane/docSync";
import { joinedText } from "../core/localBases";
import { decideColdApply } from "../docs/coldApply";
import { NoteSyncSession, type NoteSyncStatus } from "../session/noteSyncSession";
import type { ActivityListeners } from "../syncManager";
import { OPEN_CONFIRM_WAIT_MS, OPEN_SYNC_WAIT_MS, waitsAway, type ManagedSession } from "./managerDeps";
import type { ManagerContext } from "./managerContext";
import { OpenRelay } from "./openRelay";
import { reportableOpenState, shownSessionStatus } from "./syncStatusRule";

// The open note as the manager holds it.
interface Binding {
  docId: string;
  path: string;
  bridge: NoteBridge;
  session: ManagedSession;
  // set while the note opened without text: the session's own document
  relay: OpenRelay | null;
  storedHadContent: boolean;
  // the file's text the note was seeded with while the server was away
  seededText: string | null;
}

export interface OpenNoteHooks {
  activity(): ActivityListeners;
  // the user's name, colour and activity in an awareness
  writeUser(awareness: Awareness): void;
}

export class OpenNote {
  current: Binding | null = null;
  docStatus: NoteSyncStatus | null = null;
  // the awareness of a note open without sync
  localAwareness: Awareness | null = null;

  constructor(
    private readonly m: ManagerContext,
    private readonly hooks: OpenNoteHooks,
  ) {}

  private get enabled(): boolean {
    return this.m.run?.enabled ?? false;
  }

  async open(bridge: NoteBridge, path: string): Promise<OpenedDoc> {
    const m = this.m;
    this.close();
    const mapping = this.enabled ? m.registry.getMapping(path) : null;
    if (!mapping) {
      m.run?.docStore?.setSuppressedDoc(null);
      const awareness = new Awareness(bridge.doc);
      this.localAwareness = awareness;
      this.hooks.writeUser(awareness);
      return { awareness, readOnly: false, status: "offline" };
    }
    m.run?.docStore?.setSuppressedDoc(mapping.docId);
    // A note that opens without text gets its server copy apart from it, so
    // the copy can be weighed against the file before either changes; so does
    // one whose stored text is a seed never joined with the server's copy.
    const base = m.registry.localBase(mapping.docId);
    const unjoined = base !== null && bridge.text.length > 0;
    const relay = bridge.text.length === 0 || unjoined ? new OpenRelay(bridge, unjoined) : null;
    const makeSession = m.deps.newSession ?? ((o) => new NoteSyncSession(o));
    let binding: Binding | null = null;
    const session = makeSession({
      api: m.deps.api,
      doc: relay ? relay.doc : bridge.doc,
      docId: mapping.docId,
      vaultId: mapping.vaultId,
      onStatus: (status) => {
        if (binding) this.sessionStatus(binding, status);
      },
      onPending: (pending) => {
        this.hooks.activity().onPending(pending);
        if (pending && binding) this.noteAway(binding);
      },
      onFlushed: () => {
        this.hooks.activity().onFlushed();
        if (binding && this.bindingLive(binding) && binding.session.isSynced && !binding.session.readOnly && (binding.relay?.linked ?? true)) {
          m.registry.markPushed(binding.docId);
          m.emitStatus();
        }
      },
    });
    binding = {
      docId: mapping.docId,
      path,
      bridge,
      session,
      relay,
      storedHadContent: bridge.doc.store.clients.size > 0,
      seededText: unjoined ? base : null,
    };
    this.current = binding;
    this.docStatus = this.shownStatus(binding, session.status);
    m.emitStatus();
    this.reportOpenState(binding);
    void this.confirm(binding).catch((e) => console.error("[sync] confirming the open note failed", e));
    this.hooks.writeUser(session.awareness);
    return { awareness: session.awareness, readOnly: session.readOnly, status: this.docStatus };
  }

  close(): void {
    const m = this.m;
    const b = this.current;
    if (b) {
      this.current = null;
      // what the session could not send goes up from the stored copy once the server is back
      if (this.enabled && (waitsAway(b.session) || (b.seededText !== null && !(b.relay?.linked ?? true)))) m.registry.markUnpushed(b.docId);
      try {
        b.session.destroy();
      } catch {
        // gone either way
      }
      b.relay?.close();
      this.hooks.activity().onPending(false);
      this.docStatus = null;
      m.emitStatus();
    }
    this.localAwareness?.destroy();
    this.localAwareness = null;
    m.run?.docStore?.setSuppressedDoc(null);
  }

  // Changes waiting while the server is away wait for it also after the note
  // is closed or the program ends.
  private noteAway(b: Binding): void {
    if (waitsAway(b.session) && this.bindingLive(b)) this.m.registry.markUnpushed(b.docId);
  }

  private bindingLive(b: Binding): boolean {
    const run = this.m.run;
    return (run === null || run.isCurrent()) && this.current === b && this.enabled;
  }

  // Text typed on the file's copy while the server was away, not yet joined
  // with the server's copy.
  private typedOffline(b: Binding): boolean {
    return b.seededText !== null && !(b.relay?.linked ?? true) && b.bridge.text.toString() !== b.seededText;
  }

  private shownStatus(b: Binding, status: NoteSyncStatus): NoteSyncStatus {
    return shownSessionStatus(status, this.typedOffline(b));
  }

  private sessionStatus(b: Binding, status: NoteSyncStatus): void {
    if (this.current !== b) return;
    this.noteAway(b);
    this.docStatus = this.shownStatus(b, status);
    this.m.emitStatus();
    this.reportOpenState(b);
  }

  private reportOpenState(b: Binding): void {
    const state = reportableOpenState(this.docStatus ?? b.session.status, this.m.registry.isPushed(b.docId));
    if (state) this.m.run?.progress?.doc(b.docId, state);
  }

  private async confirm(b: Binding): Promise<void> {
    const m = this.m;
    const { session, bridge } = b;
    await session.whenSynced(m.deps.openSyncWaitMs ?? OPEN_SYNC_WAIT_MS);
    if (!this.bindingLive(b)) return;
    if (b.relay) {
      if (!session.isSynced) {
        // Offline the note stays editable on its file's text; the server's
        // copy is joined once it arrives.
        // the seed's own text, before anything typed after it
        let seeded: string | null = null;
        const grab = (_e: unknown, tr: { origin: unknown }) => {
          if (seeded === null && tr.origin === ORIGIN_DISK) seeded = bridge.text.toString();
        };
        bridge.text.observe(grab);
        try {
          if (await bridge.seedFromFileIfEmpty()) b.seededText = seeded ?? bridge.text.toString();
        } finally {
          bridge.text.unobserve(grab);
        }
        // kept with the vault, so that a copy closed before the server
        // answers is still joined, not doubled, when its server copy comes
        if (b.seededText !== null && m.registry.localBase(b.docId) === null) m.registry.setLocalBase(b.docId, b.seededText);
        if (!this.bindingLive(b)) return;
        while (!session.isSynced) {
          await session.whenSynced(OPEN_CONFIRM_WAIT_MS);
          if (!this.bindingLive(b)) return;
        }
      }
      if (!(await this.join(b))) return;
      if (!this.bindingLive(b)) return;
    }
    if (bridge.text.length === 0) await bridge.seedFromFileIfEmpty();
    if (!this.bindingLive(b) || !session.isSynced) return;
    if (!session.readOnly) {
      if (!(await session.whenFlushed(OPEN_CONFIRM_WAIT_MS))) return;
    }
    if (!this.bindingLive(b)) return;
    m.registry.markPushed(b.docId);
    const run = m.run;
    run?.progress?.doc(b.docId, "synced");
    if (run && run.openCounted === b.docId) {
      run.openCounted = null;
      if (run.uploader?.isRunning()) run.progress?.item("ok");
    }
    m.emitStatus();
  }

  // Joins the server's copy, held in the relay, with the note; false when it
  // must stay apart. The file is weighed and joined in the bridge's turn at
  // it, so an ingest of the same outside edit never merges it in again.
  private join(b: Binding): Promise<boolean> {
    return b.bridge.withFileTurn(() => this.joinInTurn(b));
  }

  private async joinInTurn(b: Binding): Promise<boolean> {
    const m = this.m;
    const relay = b.relay!;
    const { bridge, session } = b;
    const serverText = relay.serverText();
    const epoch = m.run?.scope.vaultEpoch ?? null;
    const io = m.io(epoch);
    let target: string | null = null;
    let fileText: string;
    if (b.seededText !== null) {
      // a refusal must not discard what was typed meanwhile: it stays in
      // the file and the note shows "error"
      if (session.readOnly && this.typedOffline(b)) return false;
      const local = bridge.text.toString();
      fileText = b.seededText;
      // a placeholder's own base is older than the seed taken from it
      const base = m.registry.localBase(b.docId) ?? b.seededText;
      if (session.readOnly) target = serverText;
      else target = serverText.length === 0 ? local : threeWayMerge(base, serverText, local);
    } else {
      // a placeholder's file holds what was typed into it, whatever is stored
      const placeholder = m.registry.localBase(b.docId) !== null;
      fileText = b.storedHadContent && !placeholder ? "" : await io.readFile(bridge.path).catch(() => "");
      if (!this.bindingLive(b)) return false;
    }
    // A file no stored document holds is never overwritten by a different
    // server text: it goes to the trash first.
    const localBase = m.registry.localBase(b.docId);
    const plan = decideColdApply({ storedHadContent: b.storedHadContent, fileText, serverText, docText: bridge.text.toString(), localBase });
    if (plan === "join" && target === null && !session.readOnly) target = joinedText(localBase!, serverText, fileText);
    const replaces = (plan === "trash" || plan === "join") && (target === null || session.readOnly);
    if (replaces) {
      const movedTo = await m.trashFile(bridge.path, epoch);
      console.warn(`[sync] local copy differed from the server's; moved to ${movedTo} before writing the server's text: ${bridge.path} (doc ${b.docId})`);
      m.trashed(b.docId, bridge.path, movedTo);
      if (!this.bindingLive(b)) return false;
    }
    relay.link(target);
    // the file's text is in the note now: an ingest of it changes nothing
    if (plan === "join" && b.seededText === null && !replaces) await bridge.fileTakenIn(fileText);
    m.registry.dropLocalBase(b.docId);
    return true;
  }
}
