// The wire's audio: mono 16 kHz signed 16-bit little-endian samples, cut
// into 40 ms chunks. Conversion happens on the main thread; the worklet only
// batches.
export const VOICE_SAMPLE_RATE = 16000;
export const VOICE_CHUNK_MS = 40;
/** A full chunk: 640 samples of two bytes. */
export const VOICE_CHUNK_BYTES = (VOICE_SAMPLE_RATE * VOICE_CHUNK_MS * 2) / 1000;

// Linear interpolation without a filter and without state carried from one
// batch to the next, down from a faster microphone or up from a slower one
// (an 8 kHz headset), so the stream always plays at its pitch.
export function resampleTo16k(input: Float32Array, rate: number): Float32Array {
  if (rate === VOICE_SAMPLE_RATE || !(rate > 0) || input.length === 0) return input;
  const ratio = rate / VOICE_SAMPLE_RATE;
  const length = Math.floor(input.length / ratio);
  const out = new Float32Array(length);
  const last = input.length - 1;
  for (let i = 0; i < length; i++) {
    const pos = i * ratio;
    const at = Math.floor(pos);
    const w = pos - at;
    out[i] = input[at]! * (1 - w) + input[Math.min(at + 1, last)]! * w;
  }
  return out;
}

export function floatToPcm16(samples: Float32Array): Uint8Array {
  const bytes = new Uint8Array(samples.length * 2);
  const view = new DataView(bytes.buffer);
  for (let i = 0; i < samples.length; i++) {
    const s = Math.max(-1, Math.min(1, samples[i]!));
    view.setInt16(i * 2, Math.trunc(s < 0 ? s * 32768 : s * 32767), true);
  }
  return bytes;
}

export function pcm16ToFloat(bytes: Uint8Array): Float32Array {
  const n = bytes.byteLength >> 1;
  const out = new Float32Array(n);
  const view = new DataView(bytes.buffer, bytes.byteOffset, n * 2);
  for (let i = 0; i < n; i++) {
    const v = view.getInt16(i * 2, true);
    out[i] = v < 0 ? v / 32768 : v / 32767;
  }
  return out;
}
