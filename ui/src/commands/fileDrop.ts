// Files dragged onto the window from other programs. The native side reports
// each step of the drag with the dropped paths and the pointer position in
// device pixels.
import { listen, type Unlisten } from "./bridge";

export const WINDOW_FILE_DROP_EVENT = "window-file-drop";

export interface WindowFileDrop {
  type: "enter" | "over" | "drop" | "leave";
  paths: string[];
  position: { x: number; y: number };
}

function dropOf(payload: unknown): WindowFileDrop | null {
  const p = payload as Partial<WindowFileDrop> | null;
  if (!p || !["enter", "over", "drop", "leave"].includes(p.type as string)) return null;
  const paths = Array.isArray(p.paths) ? p.paths.filter((x): x is string => typeof x === "string") : [];
  const x = Number(p.position?.x ?? 0);
  const y = Number(p.position?.y ?? 0);
  return { type: p.type!, paths, position: { x: Number.isFinite(x) ? x : 0, y: Number.isFinite(y) ? y : 0 } };
}

export function onWindowFileDrop(callback: (drop: WindowFileDrop) => void): Promise<Unlisten> {
  return listen(WINDOW_FILE_DROP_EVENT, (payload) => {
    const drop = dropOf(payload);
    if (drop) callback(drop);
  });
}
