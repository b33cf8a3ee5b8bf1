#!/usr/bin/env node
// The vault feed's backfill of a 20,000-note vault against a bare socket that
// sends the same frames: both timed from the hello to "ready", side by side.
//   node testserver/bench/backfill.mjs [--notes N] [--runs N]
// Prints "BENCH <name> <value> <unit>" and "RATIO <name> <value>".
import { WebSocketServer } from 'ws';
import WebSocket from 'ws';
import { startTestServer } from '../index.mjs';
import { call, newAccount, newOrgWithVault } from '../test/helpers.mjs';

const arg = (name, fallback) => {
  const i = process.argv.indexOf(name);
  return i > 0 ? Number(process.argv[i + 1]) : fallback;
};
const NOTES = arg('--notes', 20000);
const RUNS = arg('--runs', 5);

// Opens a feed, sends the hello and resolves {ms, frames, bytes} at "ready".
function readFeed(url, hello) {
  return new Promise((resolve, reject) => {
    const ws = new WebSocket(url);
    let frames = 0;
    let bytes = 0;
    let t0 = 0;
    ws.on('open', () => {
      t0 = performance.now();
      ws.send(JSON.stringify(hello));
    });
    ws.on('message', (data, isBinary) => {
      if (isBinary) {
        frames += 1;
        bytes += data.length;
        return;
      }
      if (JSON.parse(data.toString()).t === 'ready') {
        const ms = performance.now() - t0;
        ws.terminate();
        resolve({ ms, frames, bytes });
      }
    });
    ws.on('error', reject);
  });
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

const server = await startTestServer();
try {
  const owner = await newAccount(server, 'Bench');
  const { vault } = await newOrgWithVault(server, owner);
  // Asked before the long seeding, whose pause would outlive the HTTP keep-alive.
  const token = (await call(server.url, 'POST', '/api/vault-sync-token', { token: owner.token, body: { vaultId: vault.id } })).data.token;
  const record = server.state.vaults.get(vault.id);
  const body = 'A line of a note with some words in it.\n'.repeat(20);
  const ids = [];
  for (let i = 0; i < NOTES; i++) ids.push(server.state.createNote(record, { relPath: `folder-${i % 200}/note-${i}.md` }, owner.user.id).id);
  for (let i = 0; i < ids.length; i += 200) {
    await Promise.all(ids.slice(i, i + 200).map((id, k) => server.state.setNoteText(id, `# Note ${i + k}\n${body}`)));
  }
  const hello = { t: 'hello', token, manifest: {}, priority: ids.slice(0, 64), origin: 'bench', caps: ['voice'] };
  const feedUrl = `${server.url.replace(/^http/, 'ws')}/vault-sync`;

  // The bare socket: the same frames, built beforehand, written in one go.
  const first = await readFeed(feedUrl, hello);
  const captured = [];
  await new Promise((resolve) => {
    const ws = new WebSocket(feedUrl);
    ws.on('open', () => ws.send(JSON.stringify(hello)));
    ws.on('message', (data, isBinary) => {
      if (isBinary) captured.push(Buffer.from(data));
      else if (JSON.parse(data.toString()).t === 'ready') {
        ws.terminate();
        resolve();
      }
    });
  });
  const bare = new WebSocketServer({ host: '127.0.0.1', port: 0 });
  await new Promise((resolve) => bare.once('listening', resolve));
  bare.on('connection', (ws) => ws.once('message', () => {
    for (const frame of captured) ws.send(frame);
    ws.send(JSON.stringify({ t: 'ready', empty: [] }));
  }));
  const bareUrl = `ws://127.0.0.1:${bare.address().port}`;

  const feedMs = [];
  const bareMs = [];
  for (let r = 0; r < RUNS; r++) {
    const a = await readFeed(feedUrl, hello);
    const b = await readFeed(bareUrl, hello);
    if (a.frames !== first.frames || b.frames !== first.frames) throw new Error('frame counts differ between runs');
    feedMs.push(a.ms);
    bareMs.push(b.ms);
  }
  bare.close();
  const mib = (first.bytes / 1048576).toFixed(1);
  console.log(`# ${first.frames} frames, ${mib} MiB, median of ${RUNS} runs`);
  console.log(`BENCH vault_sync_backfill_${NOTES} ${median(feedMs).toFixed(1)} ms`);
  console.log(`BENCH bare_socket_read_${NOTES} ${median(bareMs).toFixed(1)} ms`);
  console.log(`RATIO vault_sync_backfill_vs_bare_read ${(median(feedMs) / median(bareMs)).toFixed(2)}`);
} finally {
  await server.stop();
}
