// The editor's search keys. Mod-F and Mod-G belong to the app (its search
// dialog and graph view), so the editor leaves both, and their Shift forms,
// to the window; F3 and Shift-F3 still step through matches.
import { searchKeymap } from "@codemirror/search";
import type { KeyBinding } from "@codemirror/view";

const APP_KEYS = new Set(["Mod-f", "Mod-g"]);

export const editorSearchKeymap: readonly KeyBinding[] = searchKeymap.filter((b) => !APP_KEYS.has(b.key ?? ""));
