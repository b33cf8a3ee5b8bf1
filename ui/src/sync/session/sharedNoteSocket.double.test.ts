// @vitest-environment node
// Many notes' sessions over one /sync socket, against the double's Hocuspocus
// server: each document authenticates and syncs on its own, and what one
// session does to its document (a fresh token, a refusal) leaves the others be.
import { describe, expect, it } from "vitest";
import * as Y from "yjs";
import { doubleInstalled } from "../../server/testDouble";
import { closedAfterTest, newNote, onSessionDouble, owner, requests, srv, until, vaultId, WebSocketPolyfill } from "./sessionDoubleKit";
import { NoteSyncSession } from "./noteSyncSession";
import { SharedNoteSocket } from "./sharedNoteSocket";

function sharedSocket() {
  return closedAfterTest(new SharedNoteSocket());
}

function session(socket: SharedNoteSocket, docId: string) {
  const doc = new Y.Doc();
  const s = new NoteSyncSession({ api: owner, doc, docId, vaultId, WebSocketPolyfill, createProvider: socket.providers });
  closedAfterTest(s);
  return { s, doc, text: doc.getText("content") };
}

const upgrades = () => requests("UPGRADE", "/sync");

describe.skipIf(!doubleInstalled)("sessions sharing one note socket", () => {
  onSessionDouble("shared");

  it("pushes twenty notes at once over one socket, each confirmed with its own text", async () => {
    const ids = await Promise.all(Array.from({ length: 20 }, () => newNote()));
    const before = upgrades();
    const socket = sharedSocket();
    const all = ids.map((id) => session(socket, id));
    await Promise.all(all.map((n) => n.s.whenSynced()));
    expect(all.map((n) => n.s.status)).toEqual(all.map(() => "synced"));
    all.forEach((n, i) => n.text.insert(0, `note ${i}\n`));
    expect(await Promise.all(all.map((n) => n.s.whenFlushed(10_000)))).toEqual(all.map(() => true));
    for (const n of all) n.s.destroy();
    await until("the texts on the server", () => ids.every((id, i) => srv.state.noteText(id) === `note ${i}\n`));
    expect(upgrades() - before).toBe(1);
  });

  it("gives one session a fresh token on the socket while its neighbours keep syncing", async () => {
    const [a, b] = await Promise.all([newNote(), newNote()]);
    const socket = sharedSocket();
    const na = session(socket, a);
    const nb = session(socket, b);
    await Promise.all([na.s.whenSynced(), nb.s.whenSynced()]);
    const before = upgrades();
    na.s.refreshAccess();
    nb.text.insert(0, "during\n");
    await until("A synced again", () => na.s.isSynced && na.s.status === "synced");
    na.text.insert(0, "after\n");
    expect(await Promise.all([na.s.whenFlushed(10_000), nb.s.whenFlushed(10_000)])).toEqual([true, true]);
    expect([nb.s.status, upgrades() - before]).toEqual(["synced", 0]);
    await until("both texts on the server", () => srv.state.noteText(a) === "after\n" && srv.state.noteText(b) === "during\n");
  });

  it("takes a refused session to a socket of its own, where its retry gets in", async () => {
    const [a, b] = await Promise.all([newNote(), newNote()]);
    const socket = sharedSocket();
    const nb = session(socket, b);
    await nb.s.whenSynced();
    // A's first token request fails, so its first authentication is refused
    srv.faults.add({ path: "/api/sync-token", status: 500, times: 1 });
    const na = session(socket, a);
    await until("A refused", () => na.s.status === "error");
    await na.s.whenSynced(10_000);
    expect(na.s.isSynced).toBe(true);
    na.text.insert(0, "late\n");
    nb.text.insert(0, "steady\n");
    expect(await Promise.all([na.s.whenFlushed(10_000), nb.s.whenFlushed(10_000)])).toEqual([true, true]);
    await until("both texts on the server", () => srv.state.noteText(a) === "late\n" && srv.state.noteText(b) === "steady\n");
  });
});
