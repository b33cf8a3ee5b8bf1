// Deleting one item from its menu moves it into the vault's trash instead of
// destroying it: a note goes there alone, a folder's files all go under one
// stamp and keep their folders, so one mis-click never loses a note.
import { deleteFolderIfEmpty, listChildren, trashNote } from "../commands";
import { trashStamp } from "../commands/trashStamp";
import { deleteFailureText, tidyAfterRemoval, type DeleteOutcome } from "./treeActions";
import { errorText, type TreeContext } from "./treeContext";
import { displayName } from "./treeOrder";

interface FolderContents {
  files: string[];
  // the folder and every folder under it, deepest first
  folders: string[];
}

async function contentsOf(folder: string, epoch: number | null): Promise<FolderContents> {
  const files: string[] = [];
  const folders: string[] = [];
  const walk = async (path: string) => {
    for (const child of await listChildren(path, epoch)) {
      if (child.isDir) await walk(child.path);
      else files.push(child.path);
    }
    folders.push(path);
  };
  await walk(folder);
  return { files, folders };
}

export type TrashOutcome = DeleteOutcome & {
  // a folder that still holds files the tree does not list stays on disk
  folderKept: boolean;
};

export async function trashItem(
  ctx: TreeContext,
  item: { path: string; name: string; isDir: boolean },
  now: Date = new Date(),
): Promise<TrashOutcome> {
  const epoch = ctx.store().vault?.epoch ?? null;
  const stamp = trashStamp(now);
  const outcome: TrashOutcome = { deleted: [], failures: [], folderKept: false };
  const failed = (path: string, e: unknown) => outcome.failures.push({ path, reason: errorText(e) });

  try {
    await ctx.registry().deletePath?.(item.path);
  } catch (e) {
    // the server still has it, so the file stays too
    failed(item.path, e);
  }
  if (outcome.failures.length === 0 && !item.isDir) {
    try {
      await trashNote(item.path, stamp, epoch);
      outcome.deleted.push(item.path);
    } catch (e) {
      failed(item.path, e);
    }
  } else if (outcome.failures.length === 0) {
    try {
      const { files, folders } = await contentsOf(item.path, epoch);
      for (const file of files) {
        try {
          await trashNote(file, stamp, epoch);
          outcome.deleted.push(file);
        } catch (e) {
          failed(file, e);
        }
      }
      // Only empty folders go; one holding a file the tree does not list
      // (or one that failed to move) stays with it.
      let gone = false;
      if (outcome.failures.length === 0) {
        for (const folder of folders) gone = await deleteFolderIfEmpty(folder, epoch);
      }
      if (gone) outcome.deleted = [item.path];
      else outcome.folderKept = outcome.failures.length === 0;
    } catch (e) {
      failed(item.path, e);
    }
  }

  const failure = deleteFailureText(outcome.failures);
  const name = displayName(item);
  if (failure) ctx.toast(failure, "error");
  else if (outcome.folderKept)
    ctx.toast(`Moved the notes of "${name}" to the trash; the folder stays, as it holds files the tree doesn't show`, "neutral");
  else ctx.toast(`Moved "${name}" to the trash`, "success");
  await tidyAfterRemoval(ctx, outcome.deleted);
  return outcome;
}
