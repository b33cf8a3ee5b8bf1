// Opening URLs and paths with the system handler, and revealing files.
import { invoke } from "./bridge";

export const openExternalUrl = (url: string) => invoke<null>("plugin:opener|open_url", { url });

const openPath = (path: string) => invoke<null>("plugin:opener|open_path", { path });
const revealPath = (path: string) => invoke<null>("plugin:opener|reveal_item_in_dir", { paths: [path] });

// Rejects only when both attempts fail, with the second attempt's error.
export async function openPathOrReveal(path: string): Promise<void> {
  try {
    await openPath(path);
  } catch {
    await revealPath(path);
  }
}

export async function revealOrOpenPath(path: string): Promise<void> {
  try {
    await revealPath(path);
  } catch {
    await openPath(path);
  }
}

export function revealActionLabel(userAgent: string | undefined = globalThis.navigator?.userAgent): string {
  const ua = userAgent ?? "";
  if (/mac|iphone|ipad/i.test(ua)) return "Reveal in Finder";
  if (/win/i.test(ua)) return "Show in Explorer";
  return "Show in file manager";
}
