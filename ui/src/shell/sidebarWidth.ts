// The sidebar's width: stored as whole pixels, always within the range the
// window allows.
const KEY = "context.sidebarWidth";
export const SIDEBAR_MIN = 264;

export function clampSidebarWidth(width: number, windowWidth: number): number {
  const max = Math.max(SIDEBAR_MIN, Math.min(560, windowWidth - 320));
  const w = Number.isFinite(width) ? Math.round(width) : SIDEBAR_MIN;
  return Math.min(max, Math.max(SIDEBAR_MIN, w));
}

export function loadSidebarWidth(windowWidth: number): number {
  let stored: string | null = null;
  try {
    stored = globalThis.localStorage?.getItem(KEY) ?? null;
  } catch {
    stored = null;
  }
  const n = stored === null ? NaN : Number(stored);
  return clampSidebarWidth(Number.isFinite(n) ? n : SIDEBAR_MIN, windowWidth);
}

export function saveSidebarWidth(width: number): void {
  try {
    globalThis.localStorage?.setItem(KEY, String(Math.round(width)));
  } catch {
    // a preference is never worth an error
  }
}
