// The chime for a teammate's arrival and mentions: four rising triangle
// tones. Silent where the page has no audio.
const TONES: ReadonlyArray<[frequency: number, startSeconds: number]> = [
  [1046.5, 0],
  [1318.5, 0.09],
  [1568, 0.18],
  [2093, 0.27],
];

type AudioContextClass = typeof AudioContext;

let context: AudioContext | null = null;

export function playMentionChime(): void {
  try {
    const Ctor = (globalThis as { AudioContext?: AudioContextClass; webkitAudioContext?: AudioContextClass }).AudioContext ??
      (globalThis as { webkitAudioContext?: AudioContextClass }).webkitAudioContext;
    if (!Ctor) return;
    context ??= new Ctor();
    const now = context.currentTime;
    for (const [frequency, start] of TONES) {
      const osc = context.createOscillator();
      const gain = context.createGain();
      osc.type = "triangle";
      osc.frequency.value = frequency;
      const t = now + start;
      gain.gain.setValueAtTime(0, t);
      gain.gain.linearRampToValueAtTime(0.16, t + 0.02);
      gain.gain.exponentialRampToValueAtTime(0.0001, t + 0.5);
      osc.connect(gain).connect(context.destination);
      osc.start(t);
      osc.stop(t + 0.5);
    }
  } catch {
    // no audio output: the chime is only a nicety
  }
}
