// A keystroke in one instance's editor until the other instance's editor
// shows it, beside its floor: one character sent between two bare Hocuspocus
// providers in the same two pages, through the same double. Each is timed
// from the key's input event (or the provider's insert) in the first page to
// the change in the second, on the machine's wall clock; the two kinds take
// turns, so a busy moment weighs on both.
import { bindOpenNote, PATIENCE_MS, SB, typeKeys } from "./syncSetup.mjs";

const TYPED = "the quick brown fox jumps over ";

export const noteSyncUrl = (url) => `${url.replace(/^http/, "ws")}/sync`;

async function syncToken(url, member, docId) {
  const r = await fetch(`${url}/api/sync-token`, {
    method: "POST",
    headers: { "Content-Type": "application/json", Authorization: `Bearer ${member.token}` },
    body: JSON.stringify({ docId }),
  });
  if (!r.ok) throw new Error(`sync token: ${r.status}`);
  return (await r.json()).token;
}

// Waits for `expr` (a page expression) to give a number; polled tightly, the
// poll's own delay does not enter the figure (the page records the time).
async function arrival(d, expr, waitFor) {
  return waitFor(() => d.exec(`return ${expr};`), PATIENCE_MS, expr);
}

// Splits each sample [start, shown] at the first sync message of `doc` that
// left the first page after the start and the first that reached the second
// page after that: the sender's share, the way through the double, the
// receiver's share.
function stagesOf(samples, sent, received, doc) {
  const out = { send: [], wire: [], show: [] };
  const first = (log, direction, after) => log.find(([at, dir, name, kind]) => dir === direction && name === doc && kind === 0 && at >= after);
  for (const [start, shown] of samples) {
    const left = first(sent, "out", start);
    const came = left && first(received, "in", left[0]);
    if (!came || came[0] > shown) continue;
    out.send.push(left[0] - start);
    out.wire.push(came[0] - left[0]);
    out.show.push(shown - came[0]);
  }
  return out;
}

export async function measureConverge({ dA, dB, url, vaultId, convergeDoc, relayDoc, members, keystrokes, waitFor, sleep }) {
  const name = `vault:${vaultId}/note:${relayDoc.docId}`;
  const [tokenA, tokenB] = await Promise.all(members.map((m) => syncToken(url, m, relayDoc.docId)));
  const opened = await Promise.all([
    dA.execAsync(`return await ${SB}.relayOpen(args[0], args[1], args[2]);`, noteSyncUrl(url), name, tokenA),
    dB.execAsync(`return await ${SB}.relayOpen(args[0], args[1], args[2]);`, noteSyncUrl(url), name, tokenB),
  ]);
  if (!opened.every(Boolean)) throw new Error("the bare providers did not sync");
  for (const d of [dA, dB]) await bindOpenNote(d, { vaultId, doc: convergeDoc, waitFor });
  for (const d of [dA, dB]) if (!(await d.exec(`return ${SB}.watchEditor();`))) throw new Error("no editor to watch");
  await dA.exec(`return ${SB}.caretBefore(null);`);

  const editor = [];
  const relay = [];
  const samples = { editor: [], relay: [] };
  // the key until the typing editor itself shows it: the editor's own share
  const local = [];
  const typeOne = async (ch) => {
    const before = await dB.exec(`return ${SB}.editorLength();`);
    const own = await dA.exec(`return ${SB}.editorLength();`);
    await typeKeys(dA, ch);
    const keyAt = await dA.exec(`return ${SB}.lastKeyAt();`);
    const shownAt = await arrival(dB, `${SB}.editorArrival(${before + 1})`, waitFor);
    editor.push(shownAt - keyAt);
    local.push((await arrival(dA, `${SB}.editorArrival(${own + 1})`, waitFor)) - keyAt);
    samples.editor.push([keyAt, shownAt]);
  };
  const sendOne = async (ch) => {
    const before = await dB.exec(`return ${SB}.relayLength();`);
    const sentAt = await dA.exec(`return ${SB}.relayType(arguments[0]);`, ch);
    const shownAt = await arrival(dB, `${SB}.relayArrival(${before + 1})`, waitFor);
    relay.push(shownAt - sentAt);
    samples.relay.push([sentAt, shownAt]);
  };
  // a few of each first, so neither pays for the first messages of its socket
  for (let i = 0; i < 3; i++) {
    await typeOne("w");
    await sendOne("w");
  }
  editor.length = 0;
  relay.length = 0;
  samples.editor.length = 0;
  samples.relay.length = 0;
  local.length = 0;
  for (let i = 0; i < keystrokes; i++) {
    const ch = TYPED[i % TYPED.length];
    if (i % 2) {
      await sendOne(ch);
      await typeOne(ch);
    } else {
      await typeOne(ch);
      await sendOne(ch);
    }
    await sleep(20);
  }
  for (const d of [dA, dB]) await d.exec(`${SB}.unwatchEditor(); ${SB}.relayClose(); return true;`);
  const [sent, received] = [await dA.exec(`return ${SB}.socketEvents();`), await dB.exec(`return ${SB}.socketEvents();`)];
  return {
    editor,
    relay,
    local,
    stages: {
      editor: stagesOf(samples.editor, sent, received, `vault:${vaultId}/note:${convergeDoc.docId}`),
      relay: stagesOf(samples.relay, sent, received, name),
    },
  };
}
