// Test set-up shared by the store's tests: a fresh store over the fake core
// and fake neighbours.
import { fakeStoreServices, installFakeCore, type Handler } from "../testkit";
import { createAppStore } from "./appStore";
import type { TreeNode, VaultInfo } from "./types";

export function storeUnderTest(handlers: Record<string, Handler> = {}) {
  const core = installFakeCore(handlers);
  const services = fakeStoreServices();
  const store = createAppStore(services);
  return { core, services, store, state: store.getState };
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
