// The vault's path as the sidebar header shows it: without the user's home.
const HOME = /^(\/Users\/[^/]+|\/home\/[^/]+|[A-Za-z]:[\\/]Users[\\/][^\\/]+)/;

export const withoutHome = (path: string): string => path.replace(HOME, "");

// What the header names: the vault being switched to, else the synced
// organisation, else the vault itself.
export function headerName(input: {
  switchingTo: string | null;
  syncEnabled: boolean;
  activeOrgId: string | null;
  organizations: Array<{ id: string; name: string }>;
  vaultName: string;
}): string {
  if (input.switchingTo !== null) return input.switchingTo;
  if (input.syncEnabled && input.activeOrgId) {
    const org = input.organizations.find((o) => o.id === input.activeOrgId);
    if (org) return org.name;
  }
  return input.vaultName;
}

// A tab's label: the open note's own title for its path, else the note
// title, else the file name without ".md", ".html" or ".htm".
export function tabLabel(path: string, titles: Map<string, string>, openNote: { path: string; title: string } | null): string {
  if (openNote && openNote.path === path && openNote.title) return openNote.title;
  const title = titles.get(path);
  if (title) return title;
  return path.slice(path.lastIndexOf("/") + 1).replace(/\.(md|html?)$/i, "");
}

// The strip's tabs: the stored ones, and the open note at the end when it is not among them.
export const shownTabs = (tabs: string[], openPath: string | null): string[] =>
  openPath && !tabs.includes(openPath) ? [...tabs, openPath] : tabs;
