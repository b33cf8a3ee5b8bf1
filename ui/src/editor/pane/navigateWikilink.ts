// Following a wikilink: open the note it resolves to, or create it (inside
// the folder the target names) and open the new note.
import { createNote, resolveWikilink } from "../../commands";

export interface NavigationDeps {
  resolve(name: string): Promise<unknown>;
  create(parent: string, name: string): Promise<string>;
  openNoteByPath(path: string): Promise<void> | void;
  refreshTree(): Promise<void> | void;
  refreshTitles(): Promise<void> | void;
}

export async function navigateWikilink(target: string, deps: NavigationDeps): Promise<void> {
  try {
    const hit = (await deps.resolve(target)) as { path?: unknown } | null;
    if (hit && typeof hit.path === "string") {
      await deps.openNoteByPath(hit.path);
      return;
    }
    const cut = target.lastIndexOf("/");
    const folder = cut < 0 ? "" : target.slice(0, cut);
    const name = cut < 0 ? target : target.slice(cut + 1);
    const path = await deps.create(folder, name);
    await deps.refreshTree();
    await deps.refreshTitles();
    await deps.openNoteByPath(path);
  } catch (e) {
    console.error("wiki-link navigation failed", e);
  }
}

export const commandNavigation = (store: Pick<NavigationDeps, "openNoteByPath" | "refreshTree" | "refreshTitles">): NavigationDeps => ({
  resolve: (name) => resolveWikilink(name),
  create: (parent, name) => createNote(parent, name),
  ...store,
});
