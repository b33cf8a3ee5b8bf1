// Two short sine tones when a teammate pings; silent without audio.
import { audioContextClass, playTones, type ToneEnvelope } from "../../components/tones";

const TONES: ReadonlyArray<[frequency: number, startSeconds: number]> = [
  [1318.5, 0],
  [1760, 0.12],
];
const ENVELOPE: ToneEnvelope = {
  wave: "sine",
  from: 0.0001,
  attack: "exponential",
  peak: 0.15,
  attackSeconds: 0.02,
  decaySeconds: 0.3,
  stopSeconds: 0.32,
};

export function playPingChime(): void {
  try {
    const Ctx = audioContextClass();
    if (!Ctx) return;
    const ctx = new Ctx();
    playTones(ctx, TONES, ENVELOPE);
    setTimeout(() => void ctx.close().catch(() => {}), 800);
  } catch {
    // no audio output: nothing to play
  }
}
