// Test set-up shared by the shell's and the home screen's component tests.
import { vi } from "vitest";

// Reduced motion: elements are shown at once, which keeps the tests about
// what is shown rather than about animation frames. The animation runtime
// then also animates by frames instead of through the DOM's own animations,
// whose finish happy-dom reports in a way the runtime cannot read.
export function preferReducedMotion(): void {
  for (let proto = Element.prototype; proto; proto = Object.getPrototypeOf(proto)) {
    if (Object.prototype.hasOwnProperty.call(proto, "animate")) delete (proto as { animate?: unknown }).animate;
  }
  const media = (query: string) => ({
    matches: query.includes("prefers-reduced-motion"),
    media: query,
    onchange: null,
    addListener: vi.fn(),
    removeListener: vi.fn(),
    addEventListener: vi.fn(),
    removeEventListener: vi.fn(),
    dispatchEvent: () => false,
  });
  Object.defineProperty(window, "matchMedia", { configurable: true, writable: true, value: media });
}
