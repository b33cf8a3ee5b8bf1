// Shared-note links handed to the program: at start and by later launches.
import { focusWindow, getCurrentDeepLinks, onNewDeepLinks, showWindow, unminimizeWindow } from "../commands";
import { parseNoteLink } from "../store";

// Each step on its own: a window manager that refuses one still gets the others.
export async function bringWindowForward(): Promise<void> {
  for (const step of [unminimizeWindow, showWindow, focusWindow]) {
    try {
      await step();
    } catch {
      // ignored: bringing the window forward is a courtesy
    }
  }
}

export async function openNoteLinks(
  urls: readonly string[] | null | undefined,
  openNoteLink: (url: string) => Promise<void>,
  bringForward: () => Promise<void> = bringWindowForward,
): Promise<void> {
  const url = (urls ?? []).find((u) => typeof u === "string" && parseNoteLink(u) !== null);
  if (!url) return;
  try {
    await bringForward();
    await openNoteLink(url);
  } catch (e) {
    console.error("[deeplink] open failed", url, e);
  }
}

// Subscribes to new links, then reads the start-up links. Returns the
// release; a subscription that arrives after the release is ended at once.
export function watchDeepLinks(open: (urls: string[] | null) => void): () => void {
  let released = false;
  let unlisten: (() => void) | null = null;
  void (async () => {
    try {
      const un = await onNewDeepLinks(open);
      if (released) un();
      else unlisten = un;
    } catch (e) {
      console.warn("[deeplink] listener unavailable", e);
    }
    if (released) return;
    try {
      open(await getCurrentDeepLinks());
    } catch {
      // no start-up links to read
    }
  })();
  return () => {
    released = true;
    unlisten?.();
    unlisten = null;
  };
}
