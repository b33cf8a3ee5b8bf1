// Pure decisions over the list of open tabs (paths, in order, no duplicates).

export const isAtOrUnder = (path: string, base: string): boolean => path === base || path.startsWith(base + "/");

// `path` after `from` was renamed to `to`; unchanged when it is not at or under `from`.
export function renamedPath(path: string, from: string, to: string): string {
  if (path === from) return to;
  if (path.startsWith(from + "/")) return to + path.slice(from.length);
  return path;
}

export interface ClosedTab {
  tabs: string[];
  // where the tab stood, -1 when the path was not a tab
  index: number;
}

export function removeTab(tabs: string[], path: string): ClosedTab {
  const index = tabs.indexOf(path);
  return { tabs: index < 0 ? tabs : tabs.filter((_, i) => i !== index), index };
}

// The tab to open after closing the one at `index`: the one that moved into
// its place, else the last; the first when the closed path was not a tab.
export function tabToOpenAfterClose(remaining: string[], index: number): string | null {
  if (remaining.length === 0) return null;
  const at = Math.min(Math.max(index, 0), remaining.length - 1);
  return remaining[at]!;
}

// The same array when nothing was removed, so subscribers see no change.
export function pruneTabList(tabs: string[], paths: string[]): string[] {
  const kept = tabs.filter((t) => !paths.some((p) => isAtOrUnder(t, p)));
  return kept.length === tabs.length ? tabs : kept;
}

export function remapTabList(tabs: string[], from: string, to: string): string[] {
  const seen = new Set<string>();
  const next: string[] = [];
  for (const tab of tabs) {
    const mapped = renamedPath(tab, from, to);
    if (seen.has(mapped)) continue;
    seen.add(mapped);
    next.push(mapped);
  }
  const changed = next.length !== tabs.length || next.some((t, i) => t !== tabs[i]);
  return changed ? next : tabs;
}

export const withTab = (tabs: string[], path: string): string[] => (tabs.includes(path) ? tabs : [...tabs, path]);
