// The window service and the deep-link service, as the root shell uses them.
import { invoke, listen, type Unlisten } from "./bridge";

export const showWindow = () => invoke<null>("plugin:window|show");
export const unminimizeWindow = () => invoke<null>("plugin:window|unminimize");
export const focusWindow = () => invoke<null>("plugin:window|set_focus");
export const startWindowDrag = () => invoke<null>("plugin:window|start_dragging");

// The links that started the program (a list of URLs, or null).
export const getCurrentDeepLinks = () => invoke<string[] | null>("plugin:deep-link|get_current");
// Links handed over by a later launch; each payload is a list of URLs.
export const onNewDeepLinks = (callback: (urls: string[] | null) => void): Promise<Unlisten> =>
  listen<string[] | null>("deep-link://new-url", callback);
