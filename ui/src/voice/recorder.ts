// The page's one recorder: the platform's audio context, the recorder
// worklet from its own same-origin script, and the page's media devices.
import { createRecorder, RECORDER_NAME } from "./capture";
import workletUrl from "./recorder-worklet.ts?worker&url";

export const recorder = createRecorder({
  newContext: () => new AudioContext(),
  newRecorderNode: (ctx) => new AudioWorkletNode(ctx, RECORDER_NAME, { numberOfInputs: 1, numberOfOutputs: 1, outputChannelCount: [1] }),
  mediaDevices: () => (typeof navigator === "undefined" ? undefined : navigator.mediaDevices),
  workletUrl,
});

export const { recorderContext, warmRecorder, openCapture } = recorder;
