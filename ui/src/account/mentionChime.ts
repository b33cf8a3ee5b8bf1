// The chime for a teammate's arrival and mentions: four rising triangle
// tones. Silent where the page has no audio.
import { audioContextClass, playTones, type ToneEnvelope } from "../components/tones";

const TONES: ReadonlyArray<[frequency: number, startSeconds: number]> = [
  [1046.5, 0],
  [1318.5, 0.09],
  [1568, 0.18],
  [2093, 0.27],
];
const ENVELOPE: ToneEnvelope = {
  wave: "triangle",
  from: 0,
  attack: "linear",
  peak: 0.16,
  attackSeconds: 0.02,
  decaySeconds: 0.5,
  stopSeconds: 0.5,
};

let context: AudioContext | null = null;

export function playMentionChime(): void {
  try {
    const Ctor = audioContextClass();
    if (!Ctor) return;
    context ??= new Ctor();
    playTones(context, TONES, ENVELOPE);
  } catch {
    // no audio output: the chime is only a nicety
  }
}
