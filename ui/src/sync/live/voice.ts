// The sync manager's push-to-talk: a broadcast sends the captured chunks as
// voice frames on the vault socket it started with, and received frames go
// to the voice player, whose speaking changes the roster publishes.
import { isHexColour, presenceColor } from "../../components/presence";
import type { CaptureHandle, ChunkCallback } from "../../voice/capture";
import { VOICE_SAMPLE_RATE } from "../../voice/pcm";
import { VoicePlayer, type VoicePlayerDeps } from "../../voice/voicePlayer";
import { voiceProbe, wallNow } from "../../voice/voiceProbe";
import { VoiceRoster, type VoiceSpeaker } from "../../voice/voiceRoster";
import type { BroadcastHandle } from "../syncManager";
import type { OutgoingVoiceHeader, VoiceFrame } from "../socket/vaultSyncFrames";

export interface VoiceSocket {
  sendVoice(header: OutgoingVoiceHeader, audio: Uint8Array): boolean;
}

export interface ManagerVoiceDeps extends VoicePlayerDeps {
  openCapture?: (onChunk: ChunkCallback) => Promise<CaptureHandle>;
  now?: () => number;
  random?: () => number;
}

const EMPTY = new Uint8Array(0);

// One press's stream id: the time in base 36, "-", six base-36 digits of a random number.
export function voiceStreamId(nowMs: number, random: number): string {
  return `${nowMs.toString(36)}-${random.toString(36).slice(2, 8)}`;
}

// The page's capture loads with its worklet only when someone first talks.
const defaultOpenCapture = async (onChunk: ChunkCallback) => (await import("../../voice/recorder")).openCapture(onChunk);

export class ManagerVoice {
  readonly voicePlayer: VoicePlayer;
  readonly voiceRoster: VoiceRoster;
  private readonly socket: () => VoiceSocket | null;
  private readonly deps: ManagerVoiceDeps;
  private readonly broadcasts = new Set<BroadcastHandle>();
  private listener: (speakers: VoiceSpeaker[]) => void = () => {};

  constructor(socket: () => VoiceSocket | null, deps: ManagerVoiceDeps = {}) {
    this.socket = socket;
    this.deps = deps;
    this.voiceRoster = new VoiceRoster(presenceColor);
    this.voicePlayer = new VoicePlayer(
      {
        onSpeakingChange: (userId, speaking) => {
          if (this.voiceRoster.setSpeaking(userId, speaking)) this.emitVoiceSpeakers();
        },
      },
      deps,
    );
  }

  setListener(listener: (speakers: VoiceSpeaker[]) => void): void {
    this.listener = listener;
  }

  emitVoiceSpeakers(): void {
    this.listener(this.voiceRoster.list());
  }

  // The broadcast keeps to the socket it started with: after sync turns off
  // or the vault changes, a held press sends nothing to the next vault.
  async startBroadcast(): Promise<BroadcastHandle> {
    const s = voiceStreamId((this.deps.now ?? Date.now)(), (this.deps.random ?? Math.random)());
    const socket = this.socket();
    const send = (header: OutgoingVoiceHeader, audio: Uint8Array) => {
      // a refused chunk is lost: no retry, no queue
      if (socket && this.socket() === socket) socket.sendVoice(header, audio);
    };
    let last = -1;
    const open = this.deps.openCapture ?? defaultOpenCapture;
    const capture = await open((pcm, n) => {
      last = n;
      const probe = voiceProbe.get();
      const at = probe ? wallNow() : 0;
      send(n === 0 ? { s, n, fmt: "pcm16", sr: VOICE_SAMPLE_RATE } : { s, n }, pcm);
      probe?.sent?.({ streamId: s, seq: n, bytes: pcm, at, sentAt: wallNow() });
    });
    let stopping: Promise<void> | null = null;
    const handle: BroadcastHandle = {
      stop: () =>
        (stopping ??= (async () => {
          this.broadcasts.delete(handle);
          await capture.stop();
          send({ s, n: last + 1, f: 1 }, EMPTY);
        })()),
    };
    this.broadcasts.add(handle);
    return handle;
  }

  // The vault socket is up: frames may come from now on.
  socketReady(): void {
    this.voicePlayer.warm();
  }

  // A peer's frame never throws into the socket's handler.
  handleVoice({ header, audio }: VoiceFrame): void {
    try {
      if (!header.u) return;
      if (voiceProbe.get()?.received?.(header as unknown as Record<string, unknown>, audio) === true) return;
      // a colour is painted into the page, so only a plain hex one is taken
      const color = isHexColour(header.c) ? header.c : undefined;
      this.voiceRoster.learn(header.u, header.m, color);
      this.voicePlayer.push({
        streamId: header.s,
        userId: header.u,
        seq: header.n,
        audio,
        ...(header.sr !== undefined ? { sampleRate: header.sr } : {}),
        final: header.f === 1,
      });
    } catch (e) {
      console.error("[vault-sync] a voice frame could not be played", e);
    }
  }

  // The vault connection is going: nothing more plays, nobody is listed,
  // and no microphone stays open for it.
  stopAll(): void {
    this.voicePlayer.stopAll();
    this.voiceRoster.clear();
    this.emitVoiceSpeakers();
    for (const b of [...this.broadcasts]) void b.stop().catch(() => {});
  }
}
