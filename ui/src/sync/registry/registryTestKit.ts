// An in-memory vault behind the fake native commands, for the registry's
// tests: notes and folders, note ids that follow the application's own
// renames, the trash, the vault settings file and stored documents. Calls
// pinned to another epoch fail as the core's guard does.
import * as Y from "yjs";
import type { TreeNode } from "../../commands/types";
import { installFakeCore, type Args, type FakeCore } from "../../testkit/fakeCore";
import { isLocalNotePath, parentPath } from "./tree";

export interface MemoryDisk {
  // every write stamps the file's modification time, as a disk does
  files: Map<string, string>;
  modified: Map<string, number>;
  folders: Set<string>;
  ids: Map<string, string>;
  trash: Map<string, string>;
  docs: Map<string, Uint8Array>;
  config: string | null;
  epoch: number;
  core: FakeCore;
  storeDoc(docId: string, text: string): void;
  // what list_tree answers now
  tree(): TreeNode;
  // the commands called so far, of the named kinds
  callsOf(command: string): Args[];
}

export interface DiskInit {
  files?: Record<string, string>;
  folders?: string[];
  epoch?: number;
  config?: string | null;
}

let idCounter = 0;

class StampedFiles extends Map<string, string> {
  constructor(readonly stamps: Map<string, number>) {
    super();
  }
  override set(path: string, text: string): this {
    this.stamps.set(path, Date.now());
    return super.set(path, text);
  }
}

function stampedFiles(init: Record<string, string>, stamps: Map<string, number>): Map<string, string> {
  const files = new StampedFiles(stamps);
  for (const [path, text] of Object.entries(init)) files.set(path, text);
  return files;
}

export function installMemoryDisk(init: DiskInit = {}): MemoryDisk {
  const modified = new Map<string, number>();
  const disk = {
    files: stampedFiles(init.files ?? {}, modified),
    modified,
    folders: new Set(init.folders ?? []),
    ids: new Map<string, string>(),
    trash: new Map<string, string>(),
    docs: new Map<string, Uint8Array>(),
    config: init.config ?? null,
    epoch: init.epoch ?? 1,
  } as MemoryDisk;

  const addParents = (path: string) => {
    for (let p = parentPath(path); p !== ""; p = parentPath(p)) disk.folders.add(p);
  };
  const idOf = (path: string) => {
    if (!disk.ids.has(path)) disk.ids.set(path, `local-${++idCounter}`);
    return disk.ids.get(path)!;
  };
  for (const p of disk.files.keys()) addParents(p);

  const guard = (args: Args) => {
    const pinned = args.expectedEpoch;
    if (pinned !== null && pinned !== undefined && pinned !== disk.epoch) {
      throw `vault-mismatch: caller pinned vault epoch ${pinned}, but epoch ${disk.epoch} is open`;
    }
  };
  const below = (p: string, prefix: string) => p === prefix || p.startsWith(`${prefix}/`);
  const rebase = (p: string, from: string, to: string) => (p === from ? to : to + p.slice(from.length));

  const tree = (): TreeNode => {
    const node = (path: string, isDir: boolean, stamp = 0): TreeNode => ({
      id: path,
      name: path.slice(path.lastIndexOf("/") + 1),
      path,
      isDir,
      children: isDir ? [] : null,
      childrenLoaded: isDir,
      modified: stamp,
    });
    const root = node("", true);
    const dirs = new Map<string, TreeNode>([["", root]]);
    const dirOf = (path: string): TreeNode => {
      if (dirs.has(path)) return dirs.get(path)!;
      const n = node(path, true);
      dirs.set(path, n);
      dirOf(parentPath(path)).children!.push(n);
      return n;
    };
    for (const f of [...disk.folders].sort()) dirOf(f);
    for (const f of [...disk.files.keys()].sort()) dirOf(parentPath(f)).children!.push(node(f, false, disk.modified.get(f) ?? 0));
    return root;
  };

  const handlers: Record<string, (args: Args) => unknown> = {
    list_tree: (a) => (guard(a), tree()),
    list_note_titles: (a) => {
      guard(a);
      return [...disk.files.keys()]
        .filter(isLocalNotePath)
        .map((path) => ({ id: idOf(path), path, title: path.slice(path.lastIndexOf("/") + 1).replace(/\.[^.]*$/, "") }));
    },
    read_note: (a) => {
      guard(a);
      const text = disk.files.get(a.path as string);
      if (text === undefined) throw `could not read ${a.path as string}: No such file or directory`;
      return text;
    },
    write_note: (a) => {
      guard(a);
      disk.files.set(a.path as string, a.content as string);
      addParents(a.path as string);
      return null;
    },
    write_note_if_missing: (a) => {
      guard(a);
      const path = a.path as string;
      if (disk.files.has(path)) return false;
      disk.files.set(path, a.content as string);
      addParents(path);
      return true;
    },
    ensure_folder: (a) => {
      guard(a);
      disk.folders.add(a.path as string);
      addParents(a.path as string);
      return null;
    },
    rename_path: (a) => {
      guard(a);
      const from = a.from as string;
      const to = a.to as string;
      if (disk.files.has(to) || disk.folders.has(to)) throw "destination already exists";
      if (disk.files.has(from)) {
        disk.files.set(to, disk.files.get(from)!);
        disk.files.delete(from);
        if (disk.ids.has(from)) disk.ids.set(to, disk.ids.get(from)!), disk.ids.delete(from);
        addParents(to);
        return to;
      }
      if (!disk.folders.has(from)) throw "source path does not exist";
      for (const f of [...disk.folders]) if (below(f, from)) disk.folders.delete(f), disk.folders.add(rebase(f, from, to));
      for (const [p, text] of [...disk.files]) {
        if (!below(p, from)) continue;
        disk.files.delete(p);
        disk.files.set(rebase(p, from, to), text);
        const id = disk.ids.get(p);
        if (id) disk.ids.delete(p), disk.ids.set(rebase(p, from, to), id);
      }
      addParents(to);
      return to;
    },
    trash_note: (a) => {
      guard(a);
      const path = a.path as string;
      const stamp = a.stamp as string;
      if (!/^[A-Za-z0-9_-]+$/.test(stamp)) throw "invalid trash stamp";
      if (!disk.files.has(path)) throw "path does not exist";
      const dest = `.context/trash/${stamp}/${path}`;
      disk.trash.set(dest, disk.files.get(path)!);
      disk.files.delete(path);
      disk.ids.delete(path);
      return dest;
    },
    delete_folder_if_empty: (a) => {
      guard(a);
      const path = a.path as string;
      const busy = [...disk.files.keys(), ...disk.folders].some((p) => p !== path && below(p, path));
      if (busy || !disk.folders.has(path)) return false;
      disk.folders.delete(path);
      return true;
    },
    get_vault_config: (a) => (guard(a), disk.config),
    set_vault_config: (a) => {
      guard(a);
      disk.config = a.content as string;
      return null;
    },
    load_yjs_state: (a) => {
      guard(a);
      const bytes = disk.docs.get(a.docId as string);
      return { snapshot: bytes ? Array.from(bytes) : null, updates: [], updateCount: 0 };
    },
  };

  disk.core = installFakeCore(handlers);
  disk.storeDoc = (docId, text) => {
    const doc = new Y.Doc();
    doc.getText("content").insert(0, text);
    disk.docs.set(docId, Y.encodeStateAsUpdate(doc));
    doc.destroy();
  };
  disk.tree = tree;
  disk.callsOf = (command) => disk.core.callsOf(command).map((c) => c.args);
  return disk;
}
