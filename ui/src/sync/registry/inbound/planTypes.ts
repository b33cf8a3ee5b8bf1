// The shapes of an inbound plan: what the plan reads, and what it returns for
// the step to carry out and for the safety limits to trim.
export interface InboundInputs {
  // document id -> path of the server's note registry
  server: ReadonlyMap<string, string>;
  // deleted notes; null when the server sent no list
  tombstones: ReadonlySet<string> | null;
  // document id -> path where the last complete pass left each document
  baseline: ReadonlyMap<string, string>;
  // document id -> path of the local notes (mapped ones under their server id)
  local: LocalNotes;
  serverFolders: ReadonlySet<string>;
  localFolders: ReadonlySet<string>;
  // deleted folders; null when the server sent no list
  folderTombstones: ReadonlySet<string> | null;
  // path -> folder id: the registry's folder mapping
  localFolderIds: ReadonlyMap<string, string>;
  // folder id -> path of the server's folder registry
  serverFolderPaths?: ReadonlyMap<string, string>;
}

// Read one document at a time; all paths only when a note was deleted.
export interface LocalNotes {
  get(docId: string): string | undefined;
  values(): Iterable<string>;
}

export interface PlannedRename {
  docId: string;
  from: string;
  to: string;
}

export type TrashReason = "deleted" | "revoked";

export interface PlannedTrash {
  docId: string;
  path: string;
  reason: TrashReason;
}

export interface PlanRejection {
  kind: "folder" | "rename" | "trash";
  path: string;
  docId: string | null;
  reason: string;
}

export interface InboundPlan {
  createFolders: string[];
  removeFolders: string[];
  renames: PlannedRename[];
  trash: PlannedTrash[];
  // local note paths the registry must not register on the server this pass
  suppress: Set<string>;
  // documents gone on both sides whose baseline entry is dropped, so their
  // old path no longer holds back a new note there
  forget: string[];
  rejected: PlanRejection[];
}
