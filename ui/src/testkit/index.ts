// The shared test kit.
// - installFakeCore: the command layer's fake native side; each call is
//   recorded and answered by a handler, or left pending for the test to
//   resolve or reject (see fakeCore.ts for an example).
// - deferred, settle: a promise settled by hand; letting pending awaits run.
// - fakeStoreServices: the application store's neighbours (synchronisation,
//   vault scopes, the server session and client, toasts, starter content) as
//   recording stand-ins, for `createAppStore(fakeStoreServices())`.
// - fakeSyncManager: a recording sync manager that keeps the listeners the
//   store sets; fakeServer: the session object and server client over a
//   small in-memory account, with calls that can be answered or held.
// - keychainHandlers: the native keychain commands over a map.
// - seededRandom: a seeded generator for random edits that repeat run to run.
// - edgeIndices: the graph_edges answer in its compact form, from id pairs.
export { deferred, settle, type Deferred } from "./deferred";
export { installFakeCore, type Args, type FakeCall, type FakeCore, type Handler } from "./fakeCore";
export { fakeStoreServices, type FakeStoreServices } from "./fakeStoreServices";
export { fakeSyncManager, type FakeSyncManager } from "./fakeSync";
export { fakeServer, type FakeServer } from "./fakeServer";
export { keychainHandlers } from "./fakeKeychain";
export { seededRandom } from "./seededRandom";
export { edgeIndices } from "./graphEdges";
