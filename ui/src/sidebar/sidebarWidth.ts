// The sidebar's width rule, with the window width defaulting to 1200 px.
import { clampSidebarWidth as clampFor, loadSidebarWidth, saveSidebarWidth, SIDEBAR_MIN } from "../shell/sidebarWidth";

export { loadSidebarWidth, saveSidebarWidth, SIDEBAR_MIN };
export const SIDEBAR_MAX = 560;

export const clampSidebarWidth = (width: number, windowWidth = 1200): number => clampFor(width, windowWidth);
