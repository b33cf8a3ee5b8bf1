// The action area shows one face at a time: on a change the old face
// leaves first and the new one enters once it has gone. With reduced motion
// the new face is simply there.
import { useEffect, useLayoutEffect, useRef, useState } from "react";

export const FACE_MS = 220;

export type FacePhase = "still" | "enter" | "leave";

export function useFaceSwitch<F>(target: F, reduced: boolean): { face: F; phase: FacePhase } {
  const [state, setState] = useState<{ face: F; phase: FacePhase }>({ face: target, phase: "still" });
  const latest = useRef(target);
  latest.current = target;

  // before the frame is drawn, so the old face never shows a frame unchanged
  useLayoutEffect(() => {
    if (target === state.face) return;
    if (reduced) setState({ face: target, phase: "still" });
    else if (state.phase !== "leave") setState({ face: state.face, phase: "leave" });
  }, [target, reduced, state]);

  useEffect(() => {
    if (state.phase !== "leave") return;
    // the face shown next is the one asked for last, however often it changed meanwhile
    const timer = setTimeout(() => setState({ face: latest.current, phase: "enter" }), FACE_MS);
    return () => clearTimeout(timer);
  }, [state.phase]);

  return reduced ? { face: target, phase: "still" } : state;
}
