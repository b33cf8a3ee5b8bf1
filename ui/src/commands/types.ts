// Shapes of what the core answers, as the command layer hands them on.

export interface VaultInfo {
  path: string;
  name: string;
  epoch: number;
}

export interface RecentVault {
  path: string;
  name: string;
  openedAt: number;
}

export interface TreeNode {
  id: string;
  name: string;
  path: string;
  isDir: boolean;
  children: TreeNode[] | null;
  childrenLoaded: boolean;
  modified: number;
}

// One folder of a list_folders answer: its listing, or why its path was refused.
export type FolderListingAnswer = { path: string; children: TreeNode[] } | { path: string; error: string };

export type FileChangeKind = "modified" | "removed" | "tree";

export interface FileChange {
  path: string;
  kind: FileChangeKind;
}

// A rename that another program (or this one) made inside the vault, seen by
// the watcher as one pair. Its paths are also in the changes, as the old one
// removed and the new one modified or "tree".
export interface FileMove {
  from: string;
  to: string;
  isDir: boolean;
}

export type CliKind = "claude" | "codex" | "gemini";
export type Connection = "full" | "captures";
export type ConnectMode = { type: "oauth" } | { type: "token"; token: string };

export interface StateVectorEntry {
  docId: string;
  stateVector: Uint8Array;
}

// The loopback listener of a Google sign-in attempt.
export interface SignInStart {
  port: number;
  state: string;
}

export interface ServerInfo {
  version: string | null;
  migrations: number | null;
  betterAuthUrl: string | null;
}

// What the health probe found at a server address.
export type ProbeResult =
  | { kind: "ok"; latencyMs: number; server: ServerInfo }
  | { kind: "misconfigured"; latencyMs: number; reason: string; server: ServerInfo }
  | { kind: "unreachable"; detail: string }
  | { kind: "tls"; detail: string }
  | { kind: "notOurServer"; status: number | null }
  | { kind: "timeout" };
