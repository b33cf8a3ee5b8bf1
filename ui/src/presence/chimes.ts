// The two chimes: a ping and a member who joined. Each keeps one audio
// context for the page's life, resumed to play and suspended again once its
// tones are over, so an idle page holds no running audio output.
import { audioContextClass, playTones, type ToneEnvelope } from "../components/tones";

type Tones = ReadonlyArray<readonly [frequency: number, startSeconds: number]>;

export interface ChimeShape {
  tones: Tones;
  envelope: ToneEnvelope;
}

export const PING_CHIME: ChimeShape = {
  tones: [
    [1318.5, 0],
    [1760, 0.12],
  ],
  envelope: { wave: "sine", from: 0, attack: "linear", peak: 0.18, attackSeconds: 0.015, decaySeconds: 0.4, stopSeconds: 0.45 },
};

export const JOIN_CHIME: ChimeShape = {
  tones: [
    [1046.5, 0],
    [1318.5, 0.09],
    [1568, 0.18],
    [2093, 0.27],
  ],
  envelope: { wave: "triangle", from: 0, attack: "linear", peak: 0.16, attackSeconds: 0.02, decaySeconds: 0.5, stopSeconds: 0.55 },
};

// Seconds from the first tone's start to the last tone's stop.
export const chimeLength = (shape: ChimeShape): number => Math.max(...shape.tones.map(([, start]) => start)) + shape.envelope.stopSeconds;

// What a chime saw of its context, for the automation handles: how often it
// played and whether the context was ever seen running.
export interface ChimeRecord {
  played: number;
  ran: boolean;
}

export interface Chime {
  play(): void;
  readonly record: ChimeRecord;
}

const SUSPEND_MARGIN_MS = 100;

export function makeChime(shape: ChimeShape, contextClass: () => typeof AudioContext | undefined = audioContextClass): Chime {
  let context: AudioContext | null = null;
  let unavailable = false;
  let suspendTimer: ReturnType<typeof setTimeout> | null = null;
  const record: ChimeRecord = { played: 0, ran: false };
  const noteRunning = (ctx: AudioContext) => {
    if (ctx.state === "running") record.ran = true;
  };
  return {
    record,
    play() {
      if (unavailable) return;
      try {
        if (!context) {
          const Ctor = contextClass();
          if (!Ctor) {
            unavailable = true;
            return;
          }
          context = new Ctor();
          const ctx = context;
          ctx.addEventListener?.("statechange", () => noteRunning(ctx));
        }
        const ctx = context;
        if (suspendTimer) clearTimeout(suspendTimer);
        noteRunning(ctx);
        if (ctx.state === "suspended") void ctx.resume().then(() => noteRunning(ctx), () => {});
        playTones(ctx, shape.tones, shape.envelope);
        record.played++;
        suspendTimer = setTimeout(() => {
          suspendTimer = null;
          if (ctx.state === "running") void ctx.suspend().catch(() => {});
        }, chimeLength(shape) * 1000 + SUSPEND_MARGIN_MS);
      } catch {
        // no audio output: the chime is only a nicety
      }
    },
  };
}

export const pingChime = makeChime(PING_CHIME);
export const joinChime = makeChime(JOIN_CHIME);

export const playPingChime = (): void => pingChime.play();
export const playJoinChime = (): void => joinChime.play();
