// @vitest-environment node
import { describe, expect, it } from "vitest";
import * as Y from "yjs";
import { NoteBridge } from "../../bridge/NoteBridge";
import { memoryIo } from "../../bridge/memoryIo";
import { ContentPushRun, type ContentPushDeps } from "./contentPushRun";
import { VaultDocStore } from "../docs/vaultDocStore";

// A forced push of note n (base "") from `io`, whose session sends the copy
// to `server`; `acquire`/`release` hand out the bridge, `synced` and
// `flushed` play the session's answers.
function placeholderPush(
  io: ReturnType<typeof memoryIo>,
  server: Y.Doc,
  bases: Map<string, string>,
  bridges: Pick<ContentPushDeps, "acquire" | "release">,
  session: { synced: (doc: Y.Doc) => Promise<void>; flushed: () => Promise<boolean> },
): ContentPushRun {
  return new ContentPushRun({
    vaultId: "V",
    notes: [{ docId: "n", relPath: "n.md" }],
    isPushed: () => false,
    markPushed: () => {},
    force: true,
    ingestFromFile: true,
    deps: {
      ...bridges,
      readFile: (p) => io.readFile(p),
      writeFile: (p, t) => io.writeFileAtomic(p, t),
      trashFile: async (p) => p,
      localBase: (id) => bases.get(id) ?? null,
      onJoined: (id) => void bases.delete(id),
      connect: ({ doc }) => {
        // the session's copy goes to the server, and the server's text comes back in it
        doc.on("update", (u: Uint8Array) => Y.applyUpdate(server, u));
        return {
          isSynced: true,
          readOnly: false,
          whenSynced: () => session.synced(doc),
          whenFlushed: session.flushed,
          destroy: () => {},
        };
      },
    },
  });
}

// A teammate's note whose file is still this device's empty placeholder when
// its push opens it; another program then writes a line into it. The manager
// takes outside edits into a resident bridge, so an ingest of that line runs
// beside the push's own join of it with the server's text: the line must
// reach the document, the file and the server once, whichever comes first.
describe("ContentPushRun joining a placeholder while the bridge takes its file in", () => {
  type Ingest = (bridge: NoteBridge, io: ReturnType<typeof memoryIo>, server: Y.Doc) => { beforeJoin: () => Promise<unknown> | void; afterJoin: () => Promise<unknown> };
  it.each<[string, Ingest]>([
    [
      "an ingest asked for once the join is done",
      (bridge) => ({ beforeJoin: () => {}, afterJoin: () => bridge.ingestNow() }),
    ],
    [
      "an ingest still storing its snapshot when the join comes",
      (bridge, io) => ({
        beforeJoin: () => {
          // a whole-text change is snapshotted before it is applied; the store answers late
          const save = io.persistence.saveSnapshot.bind(io.persistence);
          io.persistence.saveSnapshot = (...args) => new Promise((r) => setTimeout(r, 30)).then(() => save(...args));
          void bridge.ingestNow();
        },
        afterJoin: async () => {},
      }),
    ],
    [
      "an ingest done, and then the server's text reaching the bridge from the vault's feed",
      (bridge, _io, server) => ({
        beforeJoin: async () => {
          await bridge.ingestNow();
          bridge.applyRemote(Y.encodeStateAsUpdate(server));
        },
        afterJoin: async () => {},
      }),
    ],
  ])("%s", async (_name, ingest) => {
    const io = memoryIo({ "n.md": "" });
    const server = new Y.Doc();
    server.getText("content").insert(0, "theirs\n");
    let bridge: NoteBridge | null = null;
    let hooks: ReturnType<Ingest> | null = null;
    const bases = new Map([["n", ""]]);
    const run = placeholderPush(
      io,
      server,
      bases,
      {
        acquire: async (docId, path) => (bridge = await NoteBridge.open(io, { docId, path, seedFromFile: false })),
        release: () => bridge!.flushEgest(),
      },
      {
        synced: async (doc) => {
          Y.applyUpdate(doc, Y.encodeStateAsUpdate(server));
          io.files.set("n.md", "mine\n");
          hooks = ingest(bridge!, io, server);
          await hooks.beforeJoin();
        },
        flushed: async () => {
          await hooks!.afterJoin();
          return true;
        },
      },
    );
    expect(await run.run()).toMatchObject({ pushed: 1, failed: 0 });
    await new Promise((r) => setTimeout(r, 60));
    await bridge!.flushEgest();
    const texts = [bridge!.text.toString(), io.files.get("n.md"), server.getText("content").toString()];
    for (const text of texts) {
      expect([...text!.matchAll(/mine\n/g)]).toHaveLength(1);
      expect([...text!.matchAll(/theirs\n/g)]).toHaveLength(1);
    }
    expect(new Set(texts).size).toBe(1);
    expect(io.files.has(".context/trash/n.md")).toBe(false);
  });

  // The line was in the file when the push opened it; the vault's feed then
  // brings the server's text into the resident bridge before the push weighs
  // the file, and the bridge's write comes due meanwhile.
  it("the server's text reaching the bridge before the push weighs the file it opened over: the line is joined, not written over", async () => {
    const io = memoryIo({ "n.md": "mine\n" });
    const server = new Y.Doc();
    server.getText("content").insert(0, "theirs\n");
    const store = new VaultDocStore({ io, setTimeoutImpl: io.setTimeout!, clearTimeoutImpl: io.clearTimeout!, resolvePath: () => "n.md", localBase: (id) => bases.get(id) ?? null, onJoined: (id) => void bases.delete(id) });
    const bases = new Map([["n", ""]]);
    const run = placeholderPush(
      io,
      server,
      bases,
      { acquire: (docId, path) => store.promote(docId, path, { pin: true, markRecent: false }), release: (docId) => store.demote(docId) },
      {
        synced: async (doc) => {
          Y.applyUpdate(doc, Y.encodeStateAsUpdate(server));
          await store.applyUpdate("n", Y.encodeStateAsUpdate(server));
          await io.advance(1000);
        },
        flushed: async () => true,
      },
    );
    expect(await run.run()).toMatchObject({ pushed: 1, failed: 0 });
    const texts = [io.files.get("n.md"), server.getText("content").toString()];
    expect(texts).toEqual(["theirs\nmine\n", "theirs\nmine\n"]);
    expect(bases.has("n")).toBe(false);
    await store.destroyAll();
  });
});
