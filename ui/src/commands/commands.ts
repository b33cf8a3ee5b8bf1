// One wrapper per native command: each turns its parameters into the
// command's camelCase argument object and returns the invocation's promise.
// Vault-bound wrappers take the vault epoch last and always send
// `expectedEpoch` (null when no epoch is given).
import { invoke } from "./bridge";
import { bytesToBase64, bytesToNumbers, numbersToBytes } from "./bytes";
import type {
  CliKind,
  ConnectMode,
  FolderListingAnswer,
  Connection,
  ProbeResult,
  RecentVault,
  SignInStart,
  StateVectorEntry,
  TreeNode,
  VaultInfo,
} from "./types";

type Epoch = number | null | undefined;
const pin = (epoch: Epoch): number | null => epoch ?? null;

// Vaults and the vaults root
export const pickVault = () => invoke<VaultInfo | null>("pick_vault");
export const openVault = (path: string) => invoke<VaultInfo>("open_vault", { path });
export const getLastVault = () => invoke<string | null>("get_last_vault");
export const clearLastVault = () => invoke<null>("clear_last_vault");
export const getRecentVaults = () => invoke<RecentVault[]>("get_recent_vaults");
export const removeRecentVault = (path: string) => invoke<null>("remove_recent_vault", { path });
export const createVault = (parent: string, name: string) => invoke<VaultInfo>("create_vault", { parent, name });
export const getVaultsRoot = () => invoke<string>("get_vaults_root");
export const pickVaultsRoot = () => invoke<string | null>("pick_vaults_root");
export const pickFolder = () => invoke<string | null>("pick_folder");
export const pickFiles = () => invoke<string[] | null>("pick_files");
export const saveFile = (defaultName: string) => invoke<string | null>("save_file", { defaultName });
export const openVaultInRoot = (path: string, options: { create?: boolean } = {}) =>
  invoke<VaultInfo>("open_vault_in_root", { path, create: options.create ?? false });
export const folderExists = (path: string) => invoke<boolean>("folder_exists", { path });
export const peekVaultConfig = (path: string) => invoke<string | null>("peek_vault_config", { path });
export const listVaultsRootDirs = () => invoke<string[]>("list_vaults_root_dirs");

// Notes, folders and files of the open vault
export const listTree = (epoch?: Epoch) => invoke<TreeNode>("list_tree", { expectedEpoch: pin(epoch) });
export const listChildren = (path: string, epoch?: Epoch) =>
  invoke<TreeNode[]>("list_children", { path, expectedEpoch: pin(epoch) });
// Several folders in one call, each as listChildren lists it, or the
// error that refused its path.
export const listFolders = (paths: string[], epoch?: Epoch) =>
  invoke<FolderListingAnswer[]>("list_folders", { paths, expectedEpoch: pin(epoch) });
export const readNote = (path: string, epoch?: Epoch) => invoke<string>("read_note", { path, expectedEpoch: pin(epoch) });
export const writeNote = (path: string, content: string, epoch?: Epoch) =>
  invoke<null>("write_note", { path, content, expectedEpoch: pin(epoch) });
export const writeNoteIfMissing = (path: string, content: string, epoch?: Epoch) =>
  invoke<boolean>("write_note_if_missing", { path, content, expectedEpoch: pin(epoch) });
// Creating never pins an epoch, whatever the caller passes.
export const createNote = (parent: string, name: string, _epoch?: Epoch) =>
  invoke<string>("create_note", { parent, name, expectedEpoch: null });
export const createFolder = (parent: string, name: string, _epoch?: Epoch) =>
  invoke<string>("create_folder", { parent, name, expectedEpoch: null });
export const renamePath = (from: string, to: string, epoch?: Epoch) =>
  invoke<string>("rename_path", { from, to, expectedEpoch: pin(epoch) });
export const ensureFolder = (path: string, epoch?: Epoch) =>
  invoke<null>("ensure_folder", { path, expectedEpoch: pin(epoch) });
export const trashNote = (path: string, stamp: string, epoch?: Epoch) =>
  invoke<string>("trash_note", { path, stamp, expectedEpoch: pin(epoch) });
export const deletePath = (path: string, epoch?: Epoch) => invoke<null>("delete_path", { path, expectedEpoch: pin(epoch) });
export const deleteFolderIfEmpty = (path: string, epoch?: Epoch) =>
  invoke<boolean>("delete_folder_if_empty", { path, expectedEpoch: pin(epoch) });
export const importPaths = (dest: string, sources: string[], epoch?: Epoch) =>
  invoke<unknown>("import_paths", { dest, sources, expectedEpoch: pin(epoch) });
export const exportPath = (rel: string, dest: string, epoch?: Epoch) =>
  invoke<null>("export_path", { rel, dest, expectedEpoch: pin(epoch) });

// Index queries
export const searchNotes = (query: string) => invoke<unknown[]>("search_notes", { query });
export const getBacklinks = (noteId: string) => invoke<unknown[]>("get_backlinks", { noteId });
export const graphEdges = () => invoke<unknown[]>("graph_edges");
// the same pairs as numbers into one list of note ids: the graph view's form
export const graphEdgeIndices = () => invoke<unknown>("graph_edges", { compact: true });
export const getNoteMeta = (path: string) => invoke<unknown>("get_note_meta", { path });
export const resolveWikilink = (name: string) => invoke<unknown>("resolve_wikilink", { name });
export const listNoteTitles = (epoch?: Epoch) => invoke<unknown[]>("list_note_titles", { expectedEpoch: pin(epoch) });

// Collaborative documents
export const appendYjsUpdate = (docId: string, update: Uint8Array, epoch?: Epoch) =>
  invoke<null>("append_yjs_update", { docId, update: bytesToBase64(update), expectedEpoch: pin(epoch) });
export const loadYjsState = (docId: string, epoch?: Epoch) =>
  invoke<unknown>("load_yjs_state", { docId, expectedEpoch: pin(epoch) });
export const saveYjsSnapshot = (docId: string, snapshot: Uint8Array, stateVector: Uint8Array, epoch?: Epoch) =>
  invoke<null>("save_yjs_snapshot", {
    docId,
    snapshot: bytesToBase64(snapshot),
    stateVector: bytesToBase64(stateVector),
    expectedEpoch: pin(epoch),
  });
export const saveYjsStateVectors = (entries: Array<[string, Uint8Array]>, epoch?: Epoch) =>
  invoke<null>("save_yjs_state_vectors", {
    entries: entries.map(([docId, bytes]) => [docId, bytesToNumbers(bytes)]),
    expectedEpoch: pin(epoch),
  });
export const listYjsStateVectors = async (epoch?: Epoch): Promise<StateVectorEntry[]> => {
  const rows = await invoke<Array<{ docId: string; stateVector: unknown }>>("list_yjs_state_vectors", {
    expectedEpoch: pin(epoch),
  });
  return rows.map((r) => ({ docId: r.docId, stateVector: numbersToBytes(r.stateVector) }));
};

// Attachments and raw files
export const readBinaryFile = async (relPath: string, epoch?: Epoch) =>
  numbersToBytes(await invoke<number[]>("read_binary_file", { relPath, expectedEpoch: pin(epoch) }));
export const writeBinaryFile = (relPath: string, bytes: Uint8Array, epoch?: Epoch) =>
  invoke<unknown>("write_binary_file", { relPath, bytes: bytesToBase64(bytes), expectedEpoch: pin(epoch) });
export const listAttachments = (epoch?: Epoch) => invoke<unknown[]>("list_attachments", { expectedEpoch: pin(epoch) });
export const readExternalFile = async (path: string) =>
  numbersToBytes(await invoke<number[]>("read_external_file", { path }));

// Keychain, sign-in and the server address
export const keychainSet = (serviceKey: string, value: string) => invoke<null>("keychain_set", { serviceKey, value });
export const keychainGet = (serviceKey: string) => invoke<string | null>("keychain_get", { serviceKey });
export const keychainDelete = (serviceKey: string) => invoke<null>("keychain_delete", { serviceKey });
export const googleOauthListen = () => invoke<SignInStart>("google_oauth_listen");
export const googleOauthAwait = () => invoke<string>("google_oauth_await");
export const getServerUrl = () => invoke<string | null>("get_server_url");
export const setServerUrl = (url: string | null) => invoke<null>("set_server_url", { url });
export const probeServerHealth = (url: string, timeoutMs: number) =>
  invoke<ProbeResult>("probe_server_health", { url, timeoutMs });

// Vault settings and legal notices
export const getVaultConfig = (epoch?: Epoch) => invoke<string | null>("get_vault_config", { expectedEpoch: pin(epoch) });
export const setVaultConfig = (content: string, epoch?: Epoch) =>
  invoke<null>("set_vault_config", { content, expectedEpoch: pin(epoch) });
export const readLegalNotices = () => invoke<unknown>("read_legal_notices");

// AI command-line tools
export const detectAiClis = () => invoke<unknown[]>("detect_ai_clis");
export const connectAiCli = (kind: CliKind, mode: ConnectMode, connection: Connection) =>
  invoke<unknown>("connect_ai_cli", { kind, mode, connection });
export const cancelAiCliLogin = (kind: CliKind) => invoke<unknown>("cancel_ai_cli_login", { kind });
export const removeAiCli = (kind: CliKind, connection: Connection) =>
  invoke<unknown>("remove_ai_cli", { kind, connection });
export const locateAiCli = (kind: CliKind) => invoke<unknown>("locate_ai_cli", { kind });
