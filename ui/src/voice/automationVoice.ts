// Handles through which the end-to-end tests and benchmarks watch
// push-to-talk: whether any captured track is still live, what this page
// sent and scheduled (each chunk's bytes as a checksum), round trips of a
// voice frame between two pages through the server, and a bare running
// audio context to compare idle costs with. Loaded only under automation;
// every result is plain JSON.
import { registerShellSlot } from "../shell/slots";
import { useApp } from "../store";
import type { Session } from "../store/types";
import { vaultSync } from "../sync/wiring/connectVaultSync";
import { recorder } from "./recorder";
import { TalkButton } from "./TalkButton";
import { voiceProbe, wallNow, type ScheduledChunk, type SentChunk } from "./voiceProbe";

const PING = "rtt-";
const PONG = "rtt-back-";

// FNV-1a over the bytes: enough to tell whether two chunks are the same.
function checksum(bytes: Uint8Array): string {
  let h = 0x811c9dc5;
  for (let i = 0; i < bytes.length; i++) {
    h ^= bytes[i]!;
    h = Math.imul(h, 0x01000193) >>> 0;
  }
  return `${bytes.length}:${h.toString(16)}`;
}

interface Records {
  sent: Array<{ streamId: string; seq: number; sum: string; at: number; sentAt: number }>;
  // voice frames of others' streams as they came off the socket
  arrived: Array<{ streamId: string; seq: number; at: number }>;
  scheduled: Array<{ streamId: string; userId: string; seq: number; sum: string; startsAt: number; clockAt: number; at: number }>;
  ended: Array<{ streamId: string; how: string; skipped: number }>;
  received: number;
}

const emptyRecords = (): Records => ({ sent: [], arrived: [], scheduled: [], ended: [], received: 0 });
let records = emptyRecords();
let echo = false;
const pongs = new Map<string, () => void>();
let bareContext: AudioContext | null = null;

voiceProbe.set({
  sent: (c: SentChunk) => void records.sent.push({ streamId: c.streamId, seq: c.seq, sum: checksum(c.bytes), at: c.at, sentAt: c.sentAt }),
  scheduled: (c: ScheduledChunk) =>
    void records.scheduled.push({
      streamId: c.streamId,
      userId: c.userId,
      seq: c.seq,
      sum: checksum(c.bytes),
      startsAt: c.startsAt,
      clockAt: c.clockAt,
      at: c.at,
    }),
  ended: (streamId, how, skipped) => void records.ended.push({ streamId, how, skipped }),
  received(header, audio) {
    const at = wallNow();
    records.received += 1;
    const s = String(header.s);
    if (s.startsWith(PONG)) {
      pongs.get(s)?.();
      return true;
    }
    if (s.startsWith(PING)) {
      if (echo) vaultSync.sendVoice({ s: PONG + s.slice(PING.length), n: Number(header.n) }, audio);
      return true;
    }
    records.arrived.push({ streamId: s, seq: Number(header.n), at });
    return false;
  },
});

export const voiceAutomation = {
  // Sync on for the open vault with the manager alone, for a page whose
  // server token was set by hand (no keyring, so no sign-in in the store).
  async enableSync(session: Session, vaultName: string) {
    const vault = useApp.getState().vault;
    if (!vault || !session.activeOrganizationId) throw new Error("a vault and an organisation are needed");
    const r = await vaultSync.enable(session, { orgId: session.activeOrganizationId, name: vaultName, path: vault.path, epoch: vault.epoch, seedIfEmpty: false });
    return r.ok ? { ok: true } : { ok: false, reason: r.reason ?? null };
  },
  // The header without the talk button from the next time it is drawn, or with it again.
  showTalkButton(on: boolean) {
    registerShellSlot("PushToTalk", on ? TalkButton : undefined);
    return on;
  },
  liveTracks: () => recorder.liveTrackCount(),
  records: () => records,
  resetRecords() {
    records = emptyRecords();
    return true;
  },
  player() {
    const p = vaultSync.voicePlayer;
    return { streams: p.streams.size, context: p.ctx?.state ?? null, socket: vaultSync.engineState()?.status ?? null };
  },
  setEcho(on: boolean) {
    echo = on;
    return echo;
  },
  // Round trips of one 1,280-byte voice frame to a page that echoes it, in ms.
  async ping(count: number, timeoutMs = 5000): Promise<number[]> {
    const out: number[] = [];
    const audio = new Uint8Array(1280);
    for (let i = 0; i < count; i++) {
      const id = `${Date.now().toString(36)}-${i}`;
      const back = new Promise<void>((resolve, reject) => {
        const timer = setTimeout(() => reject(new Error(`no echo of ping ${i}`)), timeoutMs);
        pongs.set(PONG + id, () => {
          clearTimeout(timer);
          resolve();
        });
      });
      const t0 = wallNow();
      if (!vaultSync.sendVoice({ s: PING + id, n: 0 }, audio)) throw new Error("the vault socket is not ready");
      await back;
      out.push(wallNow() - t0);
      pongs.delete(PONG + id);
      await new Promise((r) => setTimeout(r, 20));
    }
    return out;
  },
  async startBareContext() {
    bareContext ??= new AudioContext();
    await bareContext.resume();
    return bareContext.state;
  },
  async stopBareContext() {
    const ctx = bareContext;
    bareContext = null;
    await ctx?.close();
    return true;
  },
};
