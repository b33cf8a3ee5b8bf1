// The capture's audio worklet ("velkor-recorder"): gathers the render
// quanta of input 0, channel 0 into 40 ms batches at the capture rate and
// posts a copy of each, so the main thread gets 25 messages a second instead
// of one per 128-sample quantum. "stop" posts the partly filled batch, then
// "stopped". Loaded as its own same-origin script: the page's policy admits
// no script built from memory.

// The worklet scope's globals, which the page's own types do not describe.
interface WorkletPort {
  postMessage(message: unknown): void;
  onmessage: ((event: { data: unknown }) => void) | null;
}
declare const sampleRate: number;
declare class AudioWorkletProcessor {
  readonly port: WorkletPort;
}
declare function registerProcessor(name: string, processor: new () => AudioWorkletProcessor): void;

export {};

const BATCH_MS = 40;

class RecorderProcessor extends AudioWorkletProcessor {
  private readonly buffer: Float32Array;
  private filled = 0;
  private stopped = false;

  constructor() {
    super();
    this.buffer = new Float32Array(Math.round((sampleRate * BATCH_MS) / 1000));
    this.port.onmessage = (event) => {
      if (event.data !== "stop") return;
      this.stopped = true;
      if (this.filled > 0) this.port.postMessage(this.buffer.slice(0, this.filled));
      this.filled = 0;
      this.port.postMessage("stopped");
    };
  }

  process(inputs: Float32Array[][]): boolean {
    if (this.stopped) return false;
    // a transient lack of input must not end the processor
    const channel = inputs[0]?.[0];
    if (!channel) return true;
    for (let i = 0; i < channel.length; i++) {
      this.buffer[this.filled++] = channel[i]!;
      if (this.filled === this.buffer.length) {
        this.port.postMessage(this.buffer.slice());
        this.filled = 0;
      }
    }
    return true;
  }
}

registerProcessor("velkor-recorder", RecorderProcessor);
