// Plays received voice streams: each stream's chunks back in order through
// its own cursor on the playback context's clock, all of them mixed through
// one compressor. A stream ends 50 ms after its audio once its final frame
// came, or, when frames stop coming, 2 s after the last one (a talker whose
// window closed sends no final frame). The context is made when the vault
// socket comes up and is suspended while no stream plays.
import { pcm16ToFloat, VOICE_CHUNK_BYTES, VOICE_SAMPLE_RATE } from "./pcm";
import { StreamOrderer, type OrderedChunk } from "./streamOrderer";
import { voiceProbe, wallNow } from "./voiceProbe";

export const PLAYBACK_LEAD_S = 0.08;
export const MAX_LEAD_S = 1;
export const END_GRACE_MS = 50;
export const STREAM_IDLE_MS = 2000;

export interface VoicePush {
  streamId: string;
  userId: string;
  seq: number;
  audio: Uint8Array;
  sampleRate?: number;
  final: boolean;
}

export interface VoicePlayerEvents {
  onSpeakingChange(userId: string, speaking: boolean): void;
}

export interface VoicePlayerDeps {
  newContext?: () => AudioContext;
  setTimeout?: (fn: () => void, ms: number) => unknown;
  clearTimeout?: (timer: unknown) => void;
}

interface StreamState {
  orderer: StreamOrderer;
  userId: string;
  cursor: number;
  sampleRate: number;
  live: Set<AudioBufferSourceNode>;
  // false once the stream declared a rate other than the wire's
  playable: boolean;
  ending: boolean;
  timer: unknown;
}

export class VoicePlayer {
  readonly events: VoicePlayerEvents;
  ctx: AudioContext | null = null;
  bus: DynamicsCompressorNode | null = null;
  readonly streams = new Map<string, StreamState>();
  private readonly deps: VoicePlayerDeps;
  private readonly setTimer: (fn: () => void, ms: number) => unknown;
  private readonly clearTimer: (timer: unknown) => void;
  private suspended = false;

  constructor(events: VoicePlayerEvents, deps: VoicePlayerDeps = {}) {
    this.events = events;
    this.deps = deps;
    this.setTimer = deps.setTimeout ?? ((fn, ms) => setTimeout(fn, ms));
    this.clearTimer = deps.clearTimeout ?? ((t) => clearTimeout(t as ReturnType<typeof setTimeout>));
  }

  push(p: VoicePush): void {
    // a full chunk is 1,280 bytes; anything longer is not this format
    if (p.audio.byteLength > VOICE_CHUNK_BYTES) return;
    const ctx = this.audioContext();
    if (!ctx) return;
    let st = this.streams.get(p.streamId);
    if (!st) {
      st = {
        orderer: new StreamOrderer(),
        userId: p.userId,
        cursor: ctx.currentTime + PLAYBACK_LEAD_S,
        sampleRate: p.sampleRate ?? VOICE_SAMPLE_RATE,
        live: new Set(),
        playable: true,
        ending: false,
        timer: null,
      };
      this.streams.set(p.streamId, st);
      this.events.onSpeakingChange(p.userId, true);
    }
    if (st.ending) return;
    if (p.sampleRate !== undefined && p.sampleRate !== VOICE_SAMPLE_RATE) st.playable = false;
    for (const c of st.orderer.push(p.seq, p.audio)) this.schedule(ctx, p.streamId, st, c);
    if (p.final) this.finish(ctx, p.streamId, st, "final");
    else this.armIdle(ctx, p.streamId, st);
  }

  stopAll(): void {
    for (const st of this.streams.values()) {
      if (st.timer !== null) this.clearTimer(st.timer);
      for (const source of st.live) {
        try {
          source.stop();
        } catch {
          // ended already
        }
      }
      st.live.clear();
    }
    this.streams.clear();
    this.quiet();
  }

  // true when another stream of that user is still present
  stillSpeaking(userId: string, exceptStreamId: string): boolean {
    for (const [id, st] of this.streams) if (id !== exceptStreamId && st.userId === userId) return true;
    return false;
  }

  // Makes the playback context and its output before any frame comes, lets
  // it start once and then sleep: a context made or first started on a
  // stream's first frame takes tens of milliseconds to run, and since the
  // stream's chunks play back to back from that first one, every chunk of
  // the press would wait as long. Waking a context that ran is quick.
  warm(): void {
    if (this.ctx) return;
    const ctx = this.makeContext();
    if (!ctx) return;
    this.outputBus(ctx);
    ctx.resume().then(
      () => this.quiet(),
      () => this.quiet(),
    );
  }

  audioContext(): AudioContext | null {
    const ctx = this.ctx ?? this.makeContext();
    if (!ctx) return null;
    if (this.suspended || ctx.state === "suspended") {
      this.suspended = false;
      void ctx.resume().catch(() => {});
    }
    return ctx;
  }

  private makeContext(): AudioContext | null {
    try {
      this.ctx = (this.deps.newContext ?? (() => new AudioContext()))();
    } catch {
      return null;
    }
    return this.ctx;
  }

  outputBus(ctx: AudioContext): DynamicsCompressorNode {
    if (!this.bus) {
      const bus = ctx.createDynamicsCompressor();
      bus.threshold.value = -6;
      bus.knee.value = 3;
      bus.ratio.value = 12;
      bus.attack.value = 0.003;
      bus.release.value = 0.12;
      bus.connect(ctx.destination);
      this.bus = bus;
    }
    return this.bus;
  }

  schedule(ctx: AudioContext, streamId: string, st: StreamState, c: OrderedChunk): void {
    if (!st.playable) return;
    const samples = pcm16ToFloat(c.chunk);
    if (samples.length === 0) return;
    const buffer = ctx.createBuffer(1, samples.length, st.sampleRate);
    buffer.getChannelData(0).set(samples);
    const source = ctx.createBufferSource();
    source.buffer = buffer;
    source.connect(this.outputBus(ctx));
    const now = ctx.currentTime;
    // after an underrun, or with more than a second queued, start anew 80 ms ahead
    if (st.cursor < now || st.cursor > now + MAX_LEAD_S) st.cursor = now + PLAYBACK_LEAD_S;
    source.start(st.cursor);
    const probe = voiceProbe.get();
    if (probe?.scheduled) {
      const at = wallNow();
      probe.scheduled({
        streamId,
        userId: st.userId,
        seq: c.seq,
        bytes: c.chunk,
        startsAt: at + (st.cursor - now) * 1000,
        clockAt: st.cursor,
        at,
      });
    }
    st.cursor += buffer.duration;
    st.live.add(source);
    source.onended = () => st.live.delete(source);
  }

  private armIdle(ctx: AudioContext, streamId: string, st: StreamState): void {
    if (st.timer !== null) this.clearTimer(st.timer);
    st.timer = this.setTimer(() => {
      st.timer = null;
      if (this.streams.get(streamId) === st) this.finish(ctx, streamId, st, "idle");
    }, STREAM_IDLE_MS);
  }

  private finish(ctx: AudioContext, streamId: string, st: StreamState, how: "final" | "idle"): void {
    if (st.timer !== null) this.clearTimer(st.timer);
    st.ending = true;
    for (const c of st.orderer.flush()) this.schedule(ctx, streamId, st, c);
    const remaining = Math.max(0, st.cursor - ctx.currentTime);
    st.timer = this.setTimer(() => {
      st.timer = null;
      if (this.streams.get(streamId) !== st) return;
      this.streams.delete(streamId);
      voiceProbe.get()?.ended?.(streamId, how, st.orderer.skipped);
      if (!this.stillSpeaking(st.userId, streamId)) this.events.onSpeakingChange(st.userId, false);
      this.quiet();
    }, remaining * 1000 + END_GRACE_MS);
  }

  private quiet(): void {
    const ctx = this.ctx;
    if (!ctx || this.streams.size > 0 || this.suspended || ctx.state === "closed") return;
    this.suspended = true;
    void ctx.suspend().catch(() => {});
  }
}
