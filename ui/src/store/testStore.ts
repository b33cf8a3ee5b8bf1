// Test set-up shared by the store's tests: a fresh store over the fake core
// and fake neighbours.
import { afterEach } from "vitest";
import { fakeStoreServices, installFakeCore, type Handler } from "../testkit";
import { createAppStore } from "./appStore";
import { registerFlushBeforeLeaving } from "./flushBeforeLeaving";
import type { TreeNode, VaultInfo } from "./types";

export function storeUnderTest(handlers: Record<string, Handler> = {}) {
  const core = installFakeCore(handlers);
  const services = fakeStoreServices();
  const store = createAppStore(services);
  return { core, services, store, state: store.getState };
}

export type StoreUnderTest = ReturnType<typeof storeUnderTest>;

// Called once at the top of a test file: `setup` makes a test's store, and
// after each test its fake core goes, with the flush-before-leaving hook the
// test set through `flushForTest` (the file's own clean-up stays its own).
export function storeTestSetup() {
  let current: StoreUnderTest | undefined;
  let unregister: (() => void) | undefined;
  afterEach(() => {
    current?.core.uninstall();
    current = undefined;
    unregister?.();
    unregister = undefined;
  });
  return {
    setup: (...args: Parameters<typeof storeUnderTest>) => (current = storeUnderTest(...args)),
    flushForTest: (flush: Parameters<typeof registerFlushBeforeLeaving>[0]) => {
      unregister = registerFlushBeforeLeaving(flush);
    },
  };
}

export const vaultAt = (epoch: number, path = `/vaults/v${epoch}`): VaultInfo => ({ path, name: `v${epoch}`, epoch });

const baseName = (path: string) => path.split("/").pop()!;
export const noteNode = (path: string): TreeNode => ({
  id: path,
  name: baseName(path),
  path,
  isDir: false,
  children: null,
  childrenLoaded: true,
  modified: 1,
});
export const folderNode = (path: string, children?: TreeNode[]): TreeNode => ({
  id: path,
  name: baseName(path),
  path,
  isDir: true,
  children: children ?? [],
  childrenLoaded: children !== undefined,
  modified: 1,
});
