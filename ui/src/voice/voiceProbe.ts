// What the end-to-end tests and benchmarks watch of the voice path: the
// chunks a talker sent, the frames a listener received and the chunks it
// scheduled. Nobody sets a probe outside automation. Times are wall-clock
// milliseconds (performance.timeOrigin + performance.now()), comparable
// between two pages of one machine.
export interface SentChunk {
  streamId: string;
  seq: number;
  bytes: Uint8Array;
  // when the batch reached the main thread, and when its frame was handed to the socket
  at: number;
  sentAt: number;
}

export interface ScheduledChunk {
  streamId: string;
  userId: string;
  seq: number;
  bytes: Uint8Array;
  // when the chunk starts to play, on the wall clock and on the playback context's clock (s)
  startsAt: number;
  clockAt: number;
  at: number;
}

export interface VoiceProbe {
  sent?(chunk: SentChunk): void;
  // true: the frame was the probe's own and goes no further
  received?(header: Record<string, unknown>, audio: Uint8Array): boolean | void;
  scheduled?(chunk: ScheduledChunk): void;
  ended?(streamId: string, how: "final" | "idle", skipped: number): void;
}

let current: VoiceProbe | null = null;

export const voiceProbe = {
  get: (): VoiceProbe | null => current,
  set(probe: VoiceProbe | null): void {
    current = probe;
  },
};

export const wallNow = (): number => performance.timeOrigin + performance.now();
