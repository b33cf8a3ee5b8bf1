// How a key is named on this page's platform: "⌘N" on a Mac, "Ctrl+N"
// elsewhere. The keys themselves are bound as Mod-… and do not change.
import { detectPlatform, type PlatformName } from "../commands/platform";

// The platform the page was marked with at start, else the user agent's.
export function pagePlatform(root: Element | undefined = globalThis.document?.documentElement): PlatformName {
  const marked = root?.getAttribute("data-platform");
  return marked === "macos" || marked === "windows" || marked === "linux" || marked === "other" ? marked : detectPlatform();
}

// `key` is the letter or digit pressed with the command key.
export function keyLabel(key: string, platform: PlatformName = pagePlatform()): string {
  return platform === "macos" ? `⌘${key}` : `Ctrl+${key}`;
}

// A text written with Mac key names (⌘N, ⌘B / ⌘I) in this platform's names.
export function withKeyLabels(text: string, platform: PlatformName = pagePlatform()): string {
  return platform === "macos" ? text : text.replace(/⌘([A-Z0-9])/g, (_, k: string) => keyLabel(k, platform));
}
