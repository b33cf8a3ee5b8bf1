// The vault synchronisation as the store sees it. Until the real manager is
// bound with `connectStoreServices({ sync })`, the store's own disconnected
// stand-in refuses to sync.
export * from "./syncManager";
// Which files sync takes for notes; the store registers the same kinds.
export { isNoteKindPath } from "./core/paths";
// Which files are attachments, for the tree's badges.
export { isAttachmentPath } from "./core/paths";
