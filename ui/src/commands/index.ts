export * from "./appInfo";
export * from "./commands";
export * from "./events";
export * from "./opener";
export * from "./platform";
export * from "./serverUrl";
export { isVaultMismatch } from "./vaultMismatch";
export { compareVersions } from "./versions";
export type * from "./types";
