// The intro's heartbeat: the flow force drifts harder for the first 26 s,
// pulsing on a double beat and fading.
export const INTRO_MS = 1150;
export const BEAT_PERIOD_S = 1.15;

const bump = (p: number, c: number, w: number) => Math.exp(-(((p - c) / w) ** 2));

export const beat = (p: number) => Math.min(1, bump(p, 0.16, 0.075) + 0.55 * bump(p, 0.4, 0.06));
export const introDecay = (t: number) => (t >= 0 && t < 26 ? Math.exp(-t / 6) : 0);
export const beatAt = (t: number) => beat((((t % BEAT_PERIOD_S) + BEAT_PERIOD_S) % BEAT_PERIOD_S) / BEAT_PERIOD_S);

export function flowEnergy(t: number, reducedMotion: boolean): number {
  if (reducedMotion) return 0;
  const d = introDecay(t);
  return d > 0 ? 1 + 5 * d * (0.45 + 0.55 * beatAt(t)) : 1;
}

export function glowStrength(n: number, t: number, motion: boolean): number {
  const pulse = motion ? 1 + 0.5 * introDecay(t) * beatAt(t) : 1;
  return Math.min(2.2, Math.max(0.3, ((1.3 * 60) / Math.sqrt(Math.max(1, n))) * pulse));
}

export const sizeFactor = (n: number) => Math.min(1, 60 / Math.sqrt(Math.max(1, n)));
