// The platform marker of the page, read from the user agent.
export type PlatformName = "macos" | "windows" | "linux" | "other";

export function detectPlatform(userAgent: string | undefined = globalThis.navigator?.userAgent): PlatformName {
  const ua = userAgent ?? "";
  if (ua.includes("Mac OS X") || ua.includes("Macintosh")) return "macos";
  if (ua.includes("Windows")) return "windows";
  if (ua.includes("Linux") || ua.includes("X11")) return "linux";
  return "other";
}

export function applyPlatformAttribute(root: Element = document.documentElement): void {
  root.setAttribute("data-platform", detectPlatform());
}
