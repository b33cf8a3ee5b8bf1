// A keystroke in one instance's editor until the other instance's editor
// shows it, beside its floors in the same two pages, through the same
// double: a key typed into a bare CodeMirror bound by y-codemirror.next to a
// bare Hocuspocus provider until the other page's bare editor shows it, and
// one character sent between two bare providers with no editor at all. Each
// is timed from the key's input event (or the provider's insert) in the
// first page to the change in the second, on the machine's wall clock; the
// kinds take turns, so a busy moment weighs on all of them.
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

const BARE_EDITOR = ".bench-bare-editor .cm-content";
// keys typed into one editor before the other takes the focus, and the pause
// after a change of focus, so what the focus change itself sends is past
const BLOCK = 5;
const FOCUS_SETTLE_MS = 300;

// Where an editor's share of each sample went, from the editors' update
// clocks: on the first page, the key until the first sync message left, and
// beside it the key until the editor's update began (the engine's input
// handling) and that update's new state (a message can leave before the
// update begins); on the second, that message until the editor's
// update began (the protocol client and the shared document), the new
// state, the rest of the update (plugins, the screen), and what ran after
// it in the same task until the change was seen (medians).
function editorSharesOf(samples, sent, received, doc, updatesA, updatesB) {
  const parts = { input: [], state: [], toSocket: [], apply: [], theirState: [], theirView: [], after: [] };
  const firstAfter = (list, at) => list.find((u) => u[0] >= at);
  const message = (log, direction, after) => log.find(([at, dir, name, kind]) => dir === direction && name === doc && kind === 0 && at >= after);
  for (const [start, shown] of samples) {
    const mine = firstAfter(updatesA, start);
    const left = message(sent, "out", start);
    const came = left && message(received, "in", left[0]);
    const theirs = came && firstAfter(updatesB, came[0]);
    if (!mine || !left || !came || !theirs || theirs[2] > shown) continue;
    parts.input.push(mine[0] - start);
    parts.state.push(mine[1] - mine[0]);
    parts.toSocket.push(left[0] - start);
    parts.apply.push(theirs[0] - came[0]);
    parts.theirState.push(theirs[1] - theirs[0]);
    parts.theirView.push(theirs[2] - theirs[1]);
    parts.after.push(shown - theirs[2]);
  }
  return parts;
}

export async function measureConverge({ dA, dB, url, vaultId, convergeDoc, relayDoc, bareDoc, members, keystrokes, waitFor, sleep }) {
  // the floors' notes carry their own vault
  const docName = (doc) => `vault:${doc.vaultId ?? vaultId}/note:${doc.docId}`;
  const tokens = async (doc) => Promise.all(members.map((m) => syncToken(url, m, doc.docId)));
  const [relayTokens, bareTokens] = [await tokens(relayDoc), await tokens(bareDoc)];
  const opened = await Promise.all([
    ...[dA, dB].map((d, i) => d.execAsync(`return await ${SB}.relayOpen(args[0], args[1], args[2]);`, noteSyncUrl(url), docName(relayDoc), relayTokens[i])),
    ...[dA, dB].map((d, i) =>
      d.execAsync(`return await ${SB}.bareOpen(args[0], args[1], args[2], args[3]);`, noteSyncUrl(url), docName(bareDoc), bareTokens[i], {
        name: members[i].user.name,
        color: i ? "#30bced" : "#ee6352",
      }),
    ),
  ]);
  if (!opened.every(Boolean)) throw new Error("the bare providers did not sync");
  for (const d of [dA, dB]) await bindOpenNote(d, { vaultId, doc: convergeDoc, waitFor });
  for (const d of [dA, dB]) if (!(await d.exec(`return ${SB}.watchEditor();`))) throw new Error("no editor to watch");

  const editor = [];
  const bare = [];
  const relay = [];
  const samples = { editor: [], bare: [], relay: [] };
  // the key until the typing editor itself shows it: the editor's own share
  const local = [];
  // a key typed into an editor of the first page until the same editor of the second shows it
  const typeInto = async (ch, { length, shown, keyAt, selector, out, sampled, own }) => {
    const before = await dB.exec(`return ${SB}.${length}();`);
    const mine = own ? await dA.exec(`return ${SB}.${length}();`) : 0;
    await typeKeys(dA, ch, selector);
    const at = await dA.exec(`return ${SB}.${keyAt}();`);
    const shownAt = await arrival(dB, `${SB}.${shown}(${before + 1})`, waitFor);
    out.push(shownAt - at);
    sampled.push([at, shownAt]);
    if (own) own.push((await arrival(dA, `${SB}.${shown}(${mine + 1})`, waitFor)) - at);
  };
  const program = () => ({ length: "editorLength", shown: "editorArrival", keyAt: "lastKeyAt", selector: undefined, out: editor, sampled: samples.editor, own: local });
  const bareEditor = () => ({ length: "bareLength", shown: "bareArrival", keyAt: "bareKeyAt", selector: BARE_EDITOR, out: bare, sampled: samples.bare, own: null });
  const sendOne = async (ch) => {
    const before = await dB.exec(`return ${SB}.relayLength();`);
    const sentAt = await dA.exec(`return ${SB}.relayType(arguments[0]);`, ch);
    const shownAt = await arrival(dB, `${SB}.relayArrival(${before + 1})`, waitFor);
    relay.push(shownAt - sentAt);
    samples.relay.push([sentAt, shownAt]);
  };
  const focus = async (which) => {
    await dA.exec(which === "bare" ? `return ${SB}.bareFocus();` : `return ${SB}.caretBefore(null);`);
    await sleep(FOCUS_SETTLE_MS);
  };
  // Keys go to the program's editor and to the bare one in blocks, the first
  // block's editor changing every round, with a bare provider's character
  // after each key: so a busy moment weighs on all of them alike.
  const round = async (first, count, i0) => {
    for (const which of first === "bare" ? ["bare", "program"] : ["program", "bare"]) {
      await focus(which);
      for (let k = 0; k < count; k++) {
        const ch = TYPED[(i0 + k) % TYPED.length];
        await typeInto(ch, which === "bare" ? bareEditor() : program());
        await sendOne(ch);
        await sleep(20);
      }
    }
  };
  // a few of each first, so none pays for the first messages of its socket
  await round("program", 3, 0);
  for (const xs of [editor, bare, relay, local, samples.editor, samples.bare, samples.relay]) xs.length = 0;
  for (let i = 0, r = 0; i < keystrokes; i += BLOCK, r++) await round(r % 2 ? "bare" : "program", Math.min(BLOCK, keystrokes - i), i);

  const [sent, received] = [await dA.exec(`return ${SB}.socketEvents();`), await dB.exec(`return ${SB}.socketEvents();`)];
  const updates = async (d, which) => d.exec(`return ${SB}.${which}();`);
  const [programA, programB, bareA, bareB] = [
    await updates(dA, "editorUpdates"),
    await updates(dB, "editorUpdates"),
    await updates(dA, "bareUpdates"),
    await updates(dB, "bareUpdates"),
  ];
  for (const d of [dA, dB]) await d.exec(`${SB}.unwatchEditor(); ${SB}.relayClose(); ${SB}.bareClose(); return true;`);
  return {
    editor,
    bare,
    relay,
    local,
    stages: {
      editor: stagesOf(samples.editor, sent, received, docName(convergeDoc)),
      bare: stagesOf(samples.bare, sent, received, docName(bareDoc)),
      relay: stagesOf(samples.relay, sent, received, docName(relayDoc)),
    },
    shares: {
      editor: editorSharesOf(samples.editor, sent, received, docName(convergeDoc), programA, programB),
      bare: editorSharesOf(samples.bare, sent, received, docName(bareDoc), bareA, bareB),
    },
  };
}
