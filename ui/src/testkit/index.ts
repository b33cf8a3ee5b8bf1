// The shared test kit: a fake command layer whose answers the test gives by hand.
export { deferred, settle, type Deferred } from "./deferred";
export { installFakeCore, type Args, type FakeCall, type FakeCore, type Handler } from "./fakeCore";
export { fakeStoreServices, type FakeStoreServices } from "./fakeStoreServices";
