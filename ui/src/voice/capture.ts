// Microphone capture for push-to-talk: one shared capture context with the
// recorder worklet loaded, and captures that turn the worklet's batches into
// numbered 16 kHz PCM16 chunks. The context is suspended whenever no capture
// is open: a running context costs the web process time even when silent.
import { floatToPcm16, resampleTo16k } from "./pcm";

export const MIC_REFUSED = "Microphone access was refused.";
export const MIC_MISSING = "No microphone is available.";
export const STOP_WAIT_MS = 250;
export const RECORDER_NAME = "velkor-recorder";

export class MicPermissionError extends Error {
  readonly denied: boolean;
  constructor(denied: boolean) {
    super(denied ? MIC_REFUSED : MIC_MISSING);
    this.name = "MicPermissionError";
    this.denied = denied;
  }
}

export interface CaptureHandle {
  stop(): Promise<void>;
}

export type ChunkCallback = (pcm: Uint8Array, seq: number) => void;

export interface RecorderDeps {
  newContext(): AudioContext;
  newRecorderNode(ctx: AudioContext): AudioWorkletNode;
  // absent where the page has no media devices (media stream turned off)
  mediaDevices(): Pick<MediaDevices, "getUserMedia"> | undefined;
  workletUrl: string;
  setTimeout?: (fn: () => void, ms: number) => unknown;
  clearTimeout?: (timer: unknown) => void;
}

export const CAPTURE_CONSTRAINTS: MediaStreamConstraints = {
  audio: { channelCount: 1, echoCancellation: true, noiseSuppression: true, autoGainControl: true },
  video: false,
};

const errorName = (e: unknown) => (e && typeof e === "object" ? (e as { name?: unknown }).name : undefined);

function stopTracks(stream: MediaStream): void {
  for (const track of stream.getTracks()) {
    try {
      track.stop();
    } catch {
      // stopped either way
    }
  }
}

function disconnectAll(nodes: Array<AudioNode | null>): void {
  for (const node of nodes) {
    try {
      node?.disconnect();
    } catch {
      // not connected
    }
  }
}

export function createRecorder(deps: RecorderDeps) {
  const setTimer = deps.setTimeout ?? ((fn, ms) => setTimeout(fn, ms));
  const clearTimer = deps.clearTimeout ?? ((t) => clearTimeout(t as ReturnType<typeof setTimeout>));
  let pending: Promise<AudioContext> | null = null;
  let quieting: Promise<void> | null = null;
  // captures opening or open; the context is suspended when none is
  let open = 0;
  // every track a capture got, kept to tell whether any is still live
  const tracks = new Set<MediaStreamTrack>();

  async function makeContext(): Promise<AudioContext> {
    const ctx = deps.newContext();
    try {
      await ctx.audioWorklet.addModule(deps.workletUrl);
    } catch (e) {
      void ctx.close().catch(() => {});
      throw e;
    }
    return ctx;
  }

  async function recorderContext(): Promise<AudioContext> {
    let p = pending;
    if (!p) {
      const made = makeContext();
      pending = p = made;
      // a failure is not kept: the next press tries again
      made.catch(() => {
        if (pending === made) pending = null;
      });
    }
    const ctx = await p;
    if (quieting) await quieting;
    if (ctx.state === "suspended") await ctx.resume();
    return ctx;
  }

  function quiet(ctx: AudioContext): void {
    if (open > 0 || ctx.state === "closed") return;
    const p = ctx.suspend().catch(() => {});
    quieting = p;
    void p.then(() => {
      if (quieting === p) quieting = null;
    });
  }

  function warmRecorder(): void {
    recorderContext().then(quiet, () => {});
  }

  function wire(ctx: AudioContext, stream: MediaStream, onChunk: ChunkCallback): CaptureHandle {
    let source: MediaStreamAudioSourceNode | null = null;
    let node: AudioWorkletNode | null = null;
    let gain: GainNode | null = null;
    try {
      source = ctx.createMediaStreamSource(stream);
      node = deps.newRecorderNode(ctx);
      gain = ctx.createGain();
      gain.gain.value = 0;
      source.connect(node);
      node.connect(gain);
      gain.connect(ctx.destination);
    } catch (e) {
      disconnectAll([source, node, gain]);
      throw e;
    }
    const recorder = node;
    let seq = 0;
    let stopped = false;
    let stopWaiter: (() => void) | null = null;
    recorder.port.onmessage = (event: MessageEvent) => {
      const data: unknown = event.data;
      if (data === "stopped") {
        stopWaiter?.();
        return;
      }
      if (stopped || !(data instanceof Float32Array)) return;
      const pcm = floatToPcm16(resampleTo16k(data, ctx.sampleRate));
      // a batch that resamples to nothing takes no number
      if (pcm.byteLength === 0) return;
      onChunk(pcm, seq);
      seq += 1;
    };
    let stopping: Promise<void> | null = null;
    const nodes = [source, recorder, gain];
    return {
      stop() {
        stopping ??= (async () => {
          let timer: unknown = null;
          // the worklet posts its partial batch before "stopped", so the tail arrives first
          await new Promise<void>((resolve) => {
            stopWaiter = resolve;
            timer = setTimer(resolve, STOP_WAIT_MS);
            try {
              recorder.port.postMessage("stop");
            } catch {
              resolve();
            }
          });
          clearTimer(timer);
          stopped = true;
          recorder.port.onmessage = null;
          disconnectAll(nodes);
          stopTracks(stream);
          open -= 1;
          quiet(ctx);
        })();
        return stopping;
      },
    };
  }

  async function openCapture(onChunk: ChunkCallback): Promise<CaptureHandle> {
    open += 1;
    let ctx: AudioContext | null = null;
    let opened = false;
    try {
      ctx = await recorderContext();
      const devices = deps.mediaDevices();
      if (!devices || typeof devices.getUserMedia !== "function") throw new MicPermissionError(false);
      let stream: MediaStream;
      try {
        stream = await devices.getUserMedia(CAPTURE_CONSTRAINTS);
      } catch (e) {
        throw new MicPermissionError(errorName(e) === "NotAllowedError");
      }
      for (const track of stream.getTracks()) tracks.add(track);
      try {
        const handle = wire(ctx, stream, onChunk);
        opened = true;
        return handle;
      } catch (e) {
        // the microphone was granted: it must not stay open behind the failure
        stopTracks(stream);
        throw e;
      }
    } finally {
      if (!opened) {
        open -= 1;
        if (ctx) quiet(ctx);
      }
    }
  }

  // Tracks a capture got that are still live: none once every capture stopped.
  function liveTrackCount(): number {
    let live = 0;
    for (const track of tracks) {
      if (track.readyState === "live") live += 1;
      else tracks.delete(track);
    }
    return live;
  }

  return { recorderContext, warmRecorder, openCapture, liveTrackCount };
}

export type Recorder = ReturnType<typeof createRecorder>;
