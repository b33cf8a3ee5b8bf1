// Where each of the home screen's background blobs is at a moment of its
// endless loop: through offsets 0, (a, -b), (-0.6a, 0.5b), 0 and scales
// 1, 1.12, 0.94, 1, each leg eased in and out over a third of the period.

export interface Blob {
  a: number;
  b: number;
  periodS: number;
}

export interface BlobPose {
  x: number;
  y: number;
  scale: number;
}

export const BLOBS: readonly Blob[] = [
  { a: 60, b: 40, periodS: 26 },
  { a: -50, b: 55, periodS: 32 },
  { a: 45, b: -35, periodS: 38 },
];

// The drift is slow and the blobs' edges are soft: between two steps of this
// length no edge moves by more than about 4 px, about one colour level of its
// gradient. Each step redraws the whole window in this engine, so stepping at
// the display's rate would cost a core or more for changes no one can see.
export const AMBIENT_STEP_MS = 100;

// cubic-bezier(0.42, 0, 0.58, 1), the usual ease-in-out
const X1 = 0.42;
const X2 = 0.58;
const bezier = (t: number, p1: number, p2: number) => 3 * (1 - t) * (1 - t) * t * p1 + 3 * (1 - t) * t * t * p2 + t * t * t;

export function easeInOut(progress: number): number {
  if (progress <= 0) return 0;
  if (progress >= 1) return 1;
  // x(t) rises monotonically, so halving finds t for the given progress
  let lo = 0;
  let hi = 1;
  for (let i = 0; i < 30; i++) {
    const mid = (lo + hi) / 2;
    if (bezier(mid, X1, X2) < progress) lo = mid;
    else hi = mid;
  }
  return bezier((lo + hi) / 2, 0, 1);
}

export function blobPose({ a, b, periodS }: Blob, seconds: number): BlobPose {
  const xs = [0, a, -0.6 * a, 0];
  const ys = [0, -b, 0.5 * b, 0];
  const scales = [1, 1.12, 0.94, 1];
  const phase = (((seconds / periodS) % 1) + 1) % 1;
  const leg = Math.min(2, Math.floor(phase * 3));
  const e = easeInOut(phase * 3 - leg);
  const mix = (v: number[]) => v[leg] + (v[leg + 1] - v[leg]) * e;
  return { x: mix(xs), y: mix(ys), scale: mix(scales) };
}

export const poseTransform = ({ x, y, scale }: BlobPose) =>
  `translate(${x.toFixed(2)}px, ${y.toFixed(2)}px) scale(${scale.toFixed(4)})`;
