// A fresh vault backfilled from the double by the program's vault sync until
// every note's file is written, beside its floor: the same frames read by a
// bare WebSocket in the same page and the same texts written with write_note
// through the command layer, one after another as they come. Each runs into
// an empty vault folder of its own; a small warm-up vault goes first.
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { openVault, SB, SYNC } from "./syncSetup.mjs";

const WORDS = "note vault sync ledger river stone garden paper window lantern harbor meadow".split(" ");

// Note i: a title, a few paragraphs of words and a link, 300-900 bytes.
export function backfillNotes(count) {
  const notes = [];
  for (let i = 0; i < count; i++) {
    const lines = [`# Note ${i}`, ""];
    const paragraphs = 2 + (i % 4);
    for (let p = 0; p < paragraphs; p++) {
      const words = [];
      for (let w = 0; w < 18 + ((i * 7 + p) % 13); w++) words.push(WORDS[(i + p * 3 + w * 5) % WORDS.length]);
      lines.push(words.join(" ") + ".", "");
    }
    lines.push(`See [[Note ${(i * 31) % count}]].`, "");
    notes.push({ path: `area-${i % 40}/note-${i}.md`, text: lines.join("\n") });
  }
  return notes;
}

export const vaultSyncUrl = (url) => `${url.replace(/^http/, "ws")}/vault-sync`;

async function vaultToken(url, member, vaultId) {
  const r = await fetch(`${url}/api/vault-sync-token`, {
    method: "POST",
    headers: { "Content-Type": "application/json", Authorization: `Bearer ${member.token}` },
    body: JSON.stringify({ vaultId }),
  });
  if (!r.ok) throw new Error(`vault-sync token: ${r.status}`);
  return (await r.json()).token;
}

// Notes whose file is missing or holds another text.
function wrongFiles(folder, docs) {
  const wrong = [];
  for (const { path, text } of docs) {
    let got = null;
    try {
      got = readFileSync(join(folder, path), "utf8");
    } catch {
      // missing
    }
    if (got !== text) wrong.push(path);
  }
  return wrong;
}

async function until(d, stateExpr, waitFor, what, ms) {
  return waitFor(
    async () => {
      const s = await d.exec(`return ${stateExpr};`);
      if (s?.error) throw new Error(`${what}: ${s.error}`);
      return s && s.ms !== null ? s : null;
    },
    ms,
    what,
  );
}

async function runFloor(d, { url, member, vault, docs, folder, waitFor }) {
  const epoch = await openVault(d, folder);
  for (let i = 0; i < docs.length; i += 2000) {
    await d.exec(`return ${SB}.floorLoad(arguments[0]);`, docs.slice(i, i + 2000).map((x) => [x.docId, x.path, x.text]));
  }
  const token = await vaultToken(url, member, vault.id);
  await d.exec(`return ${SB}.profileCommands();`);
  await d.exec(`return ${SB}.floorStart(arguments[0], arguments[1], arguments[2]);`, vaultSyncUrl(url), token, epoch);
  const s = await until(d, `${SB}.floorState()`, waitFor, "the floor's backfill", 30000 + docs.length * 50);
  const commands = await d.exec(`return ${SB}.commandProfile();`);
  return { ms: s.ms, frames: s.frames, commands, wrong: wrongFiles(folder, docs) };
}

async function runProgram(d, { vault, docs, folder, waitFor }) {
  await openVault(d, folder);
  await d.exec(`return ${SB}.profileCommands();`);
  await d.exec(`return ${SB}.backfillStart(arguments[0]);`, { vaultId: vault.id, docs: docs.map(({ docId, path }) => ({ docId, path })) });
  const s = await until(d, `${SB}.backfillState()`, waitFor, "the program's backfill", 30000 + docs.length * 50);
  const commands = await d.exec(`return ${SB}.commandProfile();`);
  await d.execAsync(`await ${SYNC}.stopSync(); return true;`);
  return { ms: s.ms, state: s.last, commands, wrong: wrongFiles(folder, docs) };
}

export async function measureBackfill(d, { url, member, warmup, measured, tempDir, waitFor }) {
  const each = (seeded) => ({ url, member, vault: seeded.vault, docs: seeded.docs, waitFor });
  await runFloor(d, { ...each(warmup), folder: tempDir("warm-floor") });
  await runProgram(d, { ...each(warmup), folder: tempDir("warm-program") });
  const floor = await runFloor(d, { ...each(measured), folder: tempDir("floor") });
  const program = await runProgram(d, { ...each(measured), folder: tempDir("program") });
  return { floor, program, notes: measured.docs.length };
}
