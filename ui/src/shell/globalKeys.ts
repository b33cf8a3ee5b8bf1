// The window-wide keys. Deciding is pure (the key, its modifiers, where the
// focus is and when R was last pressed); the shell carries the result out.

export type KeyAction = "new-note" | "flush" | "toggle-graph" | "toggle-search" | "reload";

export interface KeyInput {
  key: string;
  ctrlKey: boolean;
  metaKey: boolean;
  altKey: boolean;
  timeStamp: number;
  // the focus is in an input, a text area, an editable element or the editor
  inTextField: boolean;
}

export interface KeyDecision {
  action: KeyAction | null;
  preventDefault: boolean;
  lastR: number;
}

export const DOUBLE_R_MS = 500;

const MOD_KEYS: Record<string, KeyAction> = { n: "new-note", s: "flush", g: "toggle-graph", f: "toggle-search", r: "reload" };

export function decideKey(e: KeyInput, lastR: number): KeyDecision {
  const key = e.key.toLowerCase();
  if (e.ctrlKey || e.metaKey) {
    const action = MOD_KEYS[key];
    if (!action) return { action: null, preventDefault: false, lastR };
    return { action, preventDefault: true, lastR: action === "reload" ? 0 : lastR };
  }
  if (key !== "r" || e.altKey || e.inTextField) return { action: null, preventDefault: false, lastR };
  if (lastR > 0 && e.timeStamp - lastR < DOUBLE_R_MS) return { action: "reload", preventDefault: true, lastR: 0 };
  return { action: null, preventDefault: false, lastR: e.timeStamp };
}

export function isInTextField(target: EventTarget | null): boolean {
  if (!target || typeof (target as Element).closest !== "function") return false;
  const el = target as HTMLElement;
  if (el.isContentEditable) return true;
  return el.closest("input, textarea, select, [contenteditable]:not([contenteditable='false']), .cm-editor") !== null;
}
