// Both instances type unique tokens into one synced note while the double
// drops their sockets, answers the token routes with 5xx or late, takes a
// member offline, restarts, and floods one instance's vault feed past its
// small inbound limit. At the end both editors, both files and the server
// must hold one text with every token exactly once.
//
// The first instance types before the "\nB:" line, the second at the end of
// the note, so neither ever types where the other's text arrives: a token can
// only be split, lost or doubled by the synchronisation.
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { bindOpenNote, editorText, noteSyncState, SB, typeKeys } from "./syncSetup.mjs";

export const FAULT_NOTE_TEXT = "A:\nB:";
// a session refreshes its token a minute before expiry, but never sooner than 5 s
const SHORT_TOKEN_SECONDS = 12;
const MARKERS = ["\nB:", null];

// The faults, each with what it leaves to undo; `when` names the double's
// switch it needs, so a double without it skips that fault and says so.
function faultPlan({ server, vaultId, members, bulkDoc }) {
  const { state, faults } = server;
  const [a, b] = members.map((m) => m.user.id);
  const vs = () => state.vaultSync;
  return [
    { name: "drop the note sockets of A", when: () => state.dropSyncSockets, run: () => state.dropSyncSockets({ userId: a }) },
    { name: "drop the vault socket of B", when: () => vs()?.dropSockets, run: () => vs().dropSockets({ userId: b, vaultId }) },
    {
      name: "note tokens answer 503, then both note sockets drop",
      when: () => state.dropSyncSockets,
      run: () => {
        faults.status("/api/sync-token", 503, { times: 4 });
        state.dropSyncSockets({ userId: a });
        state.dropSyncSockets({ userId: b });
      },
    },
    {
      name: "note tokens answer 1.5 s late, then B's note socket drops",
      when: () => state.dropSyncSockets,
      run: () => {
        faults.delay("/api/sync-token", 1500, { times: 2 });
        state.dropSyncSockets({ userId: b });
      },
    },
    {
      name: "vault tokens answer 500 and late, then both vault sockets drop",
      when: () => vs()?.dropSockets,
      run: () => {
        faults.status("/api/vault-sync-token", 500, { times: 2 });
        faults.delay("/api/vault-sync-token", 1200, { times: 2 });
        vs().dropSockets({ userId: a, vaultId });
        vs().dropSockets({ userId: b, vaultId });
      },
    },
    {
      name: "B offline for 1.5 s",
      when: () => state.setUserOffline,
      run: async (sleep) => {
        state.setUserOffline(b, true);
        await sleep(1500);
        state.setUserOffline(b, false);
      },
    },
    {
      name: "A's vault feed floods past its inbound limit",
      when: () => vs()?.bulkSend,
      run: async () => {
        for (let i = 0; i < 3; i++) await vs().bulkSend(vaultId, { bytes: 96 * 1024, docId: bulkDoc.docId });
      },
    },
    {
      name: "the vault socket's ready comes late and a malformed frame arrives",
      when: () => vs()?.faults,
      run: async (sleep) => {
        Object.assign(vs().faults, { readyDelayMs: 800, malformed: true });
        vs().dropSockets({ userId: a, vaultId });
        await sleep(1200);
        Object.assign(vs().faults, { readyDelayMs: 0, malformed: false });
      },
    },
    {
      name: "vault hellos answered with err for 1 s, B's vault socket dropped",
      when: () => vs()?.faults,
      run: async (sleep) => {
        vs().faults.errOnHello = true;
        vs().dropSockets({ userId: b, vaultId });
        await sleep(1000);
        vs().faults.errOnHello = false;
      },
    },
    {
      name: "A offline for 1 s",
      when: () => state.setUserOffline,
      run: async (sleep) => {
        state.setUserOffline(a, true);
        await sleep(1000);
        state.setUserOffline(a, false);
      },
    },
    { name: "the server restarts and refuses connections for 1 s", when: () => state.restart, run: () => state.restart({ refuseMs: 1000 }) },
  ];
}

// One instance's typing: a token at a time, each checked in its own editor
// right after (a token the editor refused is not counted as sent).
async function typeTokens(d, { prefix, marker, until, sleep }) {
  const sent = [];
  const refused = [];
  for (let n = 1; !until(); n++) {
    const token = `${prefix}${String(n).padStart(4, "0")} `;
    await d.exec(`return ${SB}.caretBefore(arguments[0]);`, marker);
    await typeKeys(d, token);
    const text = await editorText(d);
    (text?.includes(token) ? sent : refused).push(token);
    await sleep(80 + Math.floor(Math.random() * 160));
  }
  return { sent, refused };
}

const count = (text, token) => {
  let n = 0;
  for (let at = text.indexOf(token); at >= 0; at = text.indexOf(token, at + token.length)) n++;
  return n;
};

// Counts, per token, the copies where it is missing or doubled, and names them.
export function tallyTokens(tokens, copies) {
  const lost = [];
  const duplicated = [];
  for (const token of tokens) {
    const counts = Object.entries(copies).map(([where, text]) => [where, count(text ?? "", token)]);
    const missing = counts.filter(([, n]) => n === 0).map(([w]) => w);
    const doubled = counts.filter(([, n]) => n > 1).map(([w, n]) => `${w}×${n}`);
    if (missing.length) lost.push(`${JSON.stringify(token)} missing from ${missing.join(", ")}`);
    if (doubled.length) duplicated.push(`${JSON.stringify(token)} in ${doubled.join(", ")}`);
  }
  const texts = Object.values(copies);
  const divergent = texts.filter((t) => t !== copies.server).length;
  return { lost, duplicated, divergent };
}

export async function runFaults({ dA, dB, server, vaultId, doc, bulkDoc, members, vaults, seconds, waitFor, sleep }) {
  for (const d of [dA, dB]) await bindOpenNote(d, { vaultId, doc, waitFor });
  const plan = faultPlan({ server, vaultId, members, bulkDoc });
  const skipped = plan.filter((f) => !f.when()).map((f) => f.name);
  const active = plan.filter((f) => f.when());
  const end = Date.now() + seconds * 1000;
  const until = () => Date.now() > end;
  const fired = [];
  // Short-lived note tokens throughout: every session reconnects with a
  // fresh token every few seconds while it types.
  const ttl = server.state.config.syncTokenTtlSeconds;
  server.state.config.syncTokenTtlSeconds = SHORT_TOKEN_SECONDS;
  const faulting = (async () => {
    for (let i = 0; !until(); i++) {
      await sleep(600 + Math.floor(Math.random() * 900));
      if (until() || !active.length) break;
      const fault = active[i % active.length];
      fired.push(fault.name);
      await fault.run(sleep);
    }
  })();
  const [typedA, typedB] = await Promise.all([
    typeTokens(dA, { prefix: "a", marker: MARKERS[0], until, sleep }),
    typeTokens(dB, { prefix: "b", marker: MARKERS[1], until, sleep }),
    faulting,
  ]);
  server.faults.clear();
  server.state.config.syncTokenTtlSeconds = ttl;
  for (const m of members) server.state.setUserOffline?.(m.user.id, false);

  // Everything settles: both sessions in step with nothing unconfirmed, the
  // files written, all five copies alike.
  const read = async () => ({
    editorA: await editorText(dA),
    editorB: await editorText(dB),
    fileA: readFileSync(join(vaults[0], doc.path), "utf8"),
    fileB: readFileSync(join(vaults[1], doc.path), "utf8"),
    server: server.state.noteText(doc.docId),
  });
  let copies = await read();
  const settled = await waitFor(
    async () => {
      const [sa, sb] = [await noteSyncState(dA), await noteSyncState(dB)];
      copies = await read();
      const same = Object.values(copies).every((t) => t === copies.server);
      return same && [sa, sb].every((s) => s && s.status === "synced" && !s.pending) ? true : null;
    },
    seconds > 60 ? 90000 : 45000,
    "every copy of the note to agree",
  ).catch(() => false);
  const tokens = [...typedA.sent, ...typedB.sent];
  return {
    ...tallyTokens(tokens, copies),
    settled,
    copies,
    tokens: tokens.length,
    refused: typedA.refused.length + typedB.refused.length,
    fired,
    skipped,
    states: [await noteSyncState(dA), await noteSyncState(dB)],
  };
}
