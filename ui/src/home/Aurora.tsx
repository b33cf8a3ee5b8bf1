// The home screen's moving background: three soft blobs, stepped by a timer
// rather than on every display frame (see AMBIENT_STEP_MS). Only their
// transforms change, so the engine keeps each blob's drawing and moves it.
import { useEffect, useRef } from "react";
import { AMBIENT_STEP_MS, BLOBS, blobPose, poseTransform } from "./aurora";

export function Aurora() {
  const blobs = useRef<Array<HTMLDivElement | null>>([]);

  useEffect(() => {
    const start = performance.now();
    let timer: ReturnType<typeof setTimeout> | undefined;
    let frame: number | undefined;
    const place = (now: number) => {
      const seconds = (now - start) / 1000;
      BLOBS.forEach((blob, i) => {
        const el = blobs.current[i];
        if (el) el.style.transform = poseTransform(blobPose(blob, seconds));
      });
    };
    // The timer asks for a frame and the frame sets the next timer, so a
    // hidden window, which draws no frames, stops the loop until it shows.
    const step = () => {
      frame = requestAnimationFrame((now) => {
        place(now);
        timer = setTimeout(step, AMBIENT_STEP_MS);
      });
    };
    timer = setTimeout(step, AMBIENT_STEP_MS);
    return () => {
      clearTimeout(timer);
      if (frame !== undefined) cancelAnimationFrame(frame);
    };
  }, []);

  return (
    <div className="aurora" aria-hidden="true">
      {BLOBS.map((_, i) => (
        <div
          key={i}
          ref={(el) => {
            blobs.current[i] = el;
          }}
          className={`aurora-blob a${i + 1}`}
        />
      ))}
    </div>
  );
}
