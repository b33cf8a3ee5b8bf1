// The vault synchronisation as the store sees it. Until the real manager is
// bound with `connectStoreServices({ sync })`, the store uses
// `notBuiltSyncManager`, which refuses to sync.
export * from "./syncManager";
export { notBuiltSyncManager, SYNC_NOT_BUILT } from "./notBuiltSync";
// Which files sync takes for notes; the store registers the same kinds.
export { isNoteKindPath } from "./core/paths";
