// 100 toasts raised in one task, measured from the first until the viewport
// has rendered and laid out the result; beside it, one toast the same way.
import { createRoot } from "react-dom/client";
import { flushSync } from "react-dom";
import { dismissToast, getToasts, showToast } from "../src/components/toast";
import { ToastViewport } from "../src/components/toast/ToastViewport";

const TONES = ["success", "neutral", "error"] as const;

const nextFrame = () => new Promise<void>((resolve) => requestAnimationFrame(() => resolve()));

// Waits until the toasts on screen are the store's (exits done), then long
// enough for the springs to come to rest, so one run's motion does not fall
// into the next one's span.
async function settleFrames(container: HTMLElement) {
  for (let i = 0; i < 120 && container.querySelectorAll(".toast").length !== getToasts().length; i++) await nextFrame();
  for (let i = 0; i < 25; i++) await nextFrame();
}

function clearToasts() {
  for (const t of getToasts()) dismissToast(t.id);
}

// Raises `count` toasts in this task, then lets the render that the store
// change scheduled run (it is queued as a microtask ahead of ours), and forces
// style and layout of the viewport. No idle time falls inside the span.
async function burst(container: HTMLElement, count: number): Promise<number> {
  const start = performance.now();
  for (let i = 0; i < count; i++) showToast(`Toast number ${i}`, TONES[i % TONES.length]);
  for (let i = 0; i < 10; i++) await Promise.resolve();
  const box = container.querySelector(".toast-viewport")!.getBoundingClientRect();
  const elapsed = performance.now() - start;
  if (box.height <= 0 || container.querySelectorAll(".toast").length === 0) throw new Error("no toast was shown");
  return elapsed;
}

export interface ToastBurstFigures {
  burstMs: number[];
  singleMs: number[];
  shown: number;
}

export async function measureToastBurst(runs: number, warmup: number): Promise<ToastBurstFigures> {
  const container = document.createElement("div");
  container.className = "bench-toasts";
  document.body.appendChild(container);
  const root = createRoot(container);
  flushSync(() => root.render(<ToastViewport />));
  try {
    const burstMs: number[] = [];
    const singleMs: number[] = [];
    let shown = 0;
    for (let i = 0; i < warmup + runs; i++) {
      clearToasts();
      await settleFrames(container);
      const b = await burst(container, 100);
      shown = container.querySelectorAll(".toast").length;
      clearToasts();
      await settleFrames(container);
      const s = await burst(container, 1);
      if (i >= warmup) {
        burstMs.push(b);
        singleMs.push(s);
      }
    }
    return { burstMs, singleMs, shown };
  } finally {
    clearToasts();
    root.unmount();
    container.remove();
  }
}
