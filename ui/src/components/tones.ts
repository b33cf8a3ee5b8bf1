// Short synthesised tones behind the app's chimes. Each tone rises to its
// peak over the attack and fades out by the decay's end.
export interface ToneEnvelope {
  wave: OscillatorType;
  // the gain at the tone's start; an exponential attack cannot start at 0
  from: number;
  attack: "linear" | "exponential";
  peak: number;
  attackSeconds: number;
  decaySeconds: number;
  stopSeconds: number;
}

type AudioContextClass = typeof AudioContext;

// The page's audio context class, if it has audio at all.
export function audioContextClass(): AudioContextClass | undefined {
  const g = globalThis as { AudioContext?: AudioContextClass; webkitAudioContext?: AudioContextClass };
  return g.AudioContext ?? g.webkitAudioContext;
}

// Schedules each [frequency, start after now in seconds] tone on the context.
export function playTones(
  context: AudioContext,
  tones: ReadonlyArray<readonly [frequency: number, startSeconds: number]>,
  e: ToneEnvelope,
): void {
  const now = context.currentTime;
  for (const [frequency, start] of tones) {
    const osc = context.createOscillator();
    const gain = context.createGain();
    osc.type = e.wave;
    osc.frequency.value = frequency;
    const t = now + start;
    gain.gain.setValueAtTime(e.from, t);
    if (e.attack === "linear") gain.gain.linearRampToValueAtTime(e.peak, t + e.attackSeconds);
    else gain.gain.exponentialRampToValueAtTime(e.peak, t + e.attackSeconds);
    gain.gain.exponentialRampToValueAtTime(0.0001, t + e.decaySeconds);
    osc.connect(gain).connect(context.destination);
    osc.start(t);
    osc.stop(t + e.stopSeconds);
  }
}
