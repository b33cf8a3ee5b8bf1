// The platform's updater service, the process restart and the release of an
// update object the page no longer holds.
import { invoke, listen, type Unlisten } from "./bridge";

// What a check hands out: an offer held on the native side under `rid`.
export interface UpdateOffer {
  rid: number;
  currentVersion: string;
  version: string;
  date?: string | null;
  body?: string | null;
  rawJson?: Record<string, unknown> | null;
}

export type UpdateProgressEvent =
  | { event: "Started"; data?: { contentLength?: number | null } }
  | { event: "Progress"; data: { chunkLength: number } }
  | { event: "Finished"; data?: unknown };

export const hasUpdateChannel = () => invoke<boolean>("plugin:updater|has_channel");

export const checkForUpdate = () => invoke<UpdateOffer | null>("plugin:updater|check");

let channelSeq = 0;

// Progress arrives on an event name of this call's own, subscribed before
// the download starts so "Started" is never missed.
export async function downloadAndInstallUpdate(rid: number, onEvent: (e: UpdateProgressEvent) => void): Promise<void> {
  const channel = `update-progress-${++channelSeq}`;
  const unlisten: Unlisten = await listen<UpdateProgressEvent>(channel, onEvent);
  try {
    await invoke("plugin:updater|download_and_install", { rid, onEvent: channel });
  } finally {
    unlisten();
  }
}

export const closeUpdateResource = (rid: number) => invoke<null>("plugin:resources|close", { rid });

export const restartApp = () => invoke<null>("plugin:process|restart");
