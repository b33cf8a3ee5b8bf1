// Stand-ins for the Web Audio and media objects the voice modules use, for
// their tests: a context whose clock the test sets, nodes that record their
// connections, buffer sources that record when they start, a worklet node
// whose port the test (or a real recorder processor) talks through, and
// media streams whose tracks record being stopped.
export class FakeParam {
  value = 0;
}

export class FakeNode {
  readonly kind: string;
  connections: unknown[] = [];
  disconnected = false;
  constructor(kind: string) {
    this.kind = kind;
  }
  connect(target: unknown) {
    this.connections.push(target);
    return target;
  }
  disconnect() {
    this.disconnected = true;
    this.connections = [];
  }
}

export class FakeBufferSource extends FakeNode {
  buffer: { duration: number; length: number; sampleRate: number; data: Float32Array } | null = null;
  startedAt: number | null = null;
  stopped = false;
  onended: (() => void) | null = null;
  constructor() {
    super("source");
  }
  start(at: number) {
    this.startedAt = at;
  }
  stop() {
    if (this.stopped) throw new Error("already stopped");
    this.stopped = true;
  }
}

export class FakeCompressor extends FakeNode {
  threshold = new FakeParam();
  knee = new FakeParam();
  ratio = new FakeParam();
  attack = new FakeParam();
  release = new FakeParam();
  constructor() {
    super("compressor");
  }
}

export class FakePort {
  onmessage: ((event: { data: unknown }) => void) | null = null;
  posted: unknown[] = [];
  // where posted messages go: the other end, when there is one
  peer: FakePort | null = null;
  postMessage(data: unknown) {
    this.posted.push(data);
    const peer = this.peer;
    if (peer) queueMicrotask(() => peer.onmessage?.({ data }));
  }
  // a message from the other end
  deliver(data: unknown) {
    this.onmessage?.({ data });
  }
}

export class FakeWorkletNode extends FakeNode {
  port = new FakePort();
  constructor() {
    super("worklet");
  }
}

export class FakeAudioContext {
  state: "running" | "suspended" | "closed" = "running";
  currentTime = 0;
  sampleRate: number;
  destination = new FakeNode("destination");
  modules: string[] = [];
  addModuleFails: unknown = null;
  resumes = 0;
  suspends = 0;
  sources: FakeBufferSource[] = [];
  gains: Array<FakeNode & { gain: FakeParam }> = [];
  streamSources: FakeNode[] = [];
  compressors: FakeCompressor[] = [];
  failStreamSource = false;
  audioWorklet = {
    addModule: async (url: string) => {
      if (this.addModuleFails) throw this.addModuleFails;
      this.modules.push(url);
    },
  };
  constructor(sampleRate = 48000) {
    this.sampleRate = sampleRate;
  }
  async resume() {
    this.resumes += 1;
    this.state = "running";
  }
  async suspend() {
    this.suspends += 1;
    this.state = "suspended";
  }
  async close() {
    this.state = "closed";
  }
  createMediaStreamSource() {
    if (this.failStreamSource) throw new Error("no source");
    const n = new FakeNode("stream-source");
    this.streamSources.push(n);
    return n;
  }
  createGain() {
    const g = Object.assign(new FakeNode("gain"), { gain: new FakeParam() });
    this.gains.push(g);
    return g;
  }
  createDynamicsCompressor() {
    const c = new FakeCompressor();
    this.compressors.push(c);
    return c;
  }
  createBuffer(_channels: number, length: number, sampleRate: number) {
    const data = new Float32Array(length);
    return { duration: length / sampleRate, length, sampleRate, data, getChannelData: () => data };
  }
  createBufferSource() {
    const s = new FakeBufferSource();
    this.sources.push(s);
    return s;
  }
}

export class FakeTrack {
  readyState: "live" | "ended" = "live";
  stop() {
    this.readyState = "ended";
  }
}

export function fakeStream(tracks = 1) {
  const list = Array.from({ length: tracks }, () => new FakeTrack());
  return { tracks: list, getTracks: () => list };
}

// What the casts hand to the modules under test.
export const asContext = (ctx: FakeAudioContext) => ctx as unknown as AudioContext;
export const asNode = (node: FakeWorkletNode) => node as unknown as AudioWorkletNode;
export const asStream = (stream: ReturnType<typeof fakeStream>) => stream as unknown as MediaStream;

// The real recorder processor under a stub worklet scope: `make(rate)`
// builds one as the worklet would at that capture rate; its `port` is a FakePort.
interface ProcessorInstance {
  port: FakePort;
  process(inputs: Float32Array[][]): boolean;
}
let processorClass: { name: string; cls: new () => ProcessorInstance } | null = null;

export async function recorderProcessor() {
  const g = globalThis as Record<string, unknown>;
  if (!processorClass) {
    g.AudioWorkletProcessor = class {
      port = new FakePort();
    };
    g.registerProcessor = (name: string, cls: new () => ProcessorInstance) => {
      processorClass = { name, cls };
    };
    await import("./recorder-worklet");
  }
  const registered = processorClass!;
  return {
    name: registered.name,
    make(rate: number): ProcessorInstance {
      g.sampleRate = rate;
      return new registered.cls();
    },
  };
}

// Quanta of 128 samples covering `ms` at `rate`, numbered samples so order shows.
export function quanta(rate: number, ms: number): Float32Array[] {
  const total = Math.round((rate * ms) / 1000);
  const out: Float32Array[] = [];
  for (let at = 0; at < total; at += 128) {
    const q = new Float32Array(Math.min(128, total - at));
    for (let i = 0; i < q.length; i++) q[i] = ((at + i) % 1000) / 1000;
    out.push(q);
  }
  return out;
}
