// The note-to-file bridge of the application: one manager for the note open
// in the editor, whose pending write is flushed before the app leaves a vault.
import { NoteBridgeManager } from "./NoteBridgeManager";

export { NoteBridge, BRIDGE_DEFAULTS, ORIGIN_DISK, ORIGIN_EDITOR, ORIGIN_PERSISTENCE, ORIGIN_REMOTE } from "./NoteBridge";
export type { BridgeConfig, BridgeIo, BridgePersistence, OpenOptions, StoredState } from "./NoteBridge";
export { NoteBridgeManager } from "./NoteBridgeManager";
export { nativeBridgeIo } from "./nativeBridgeIo";
export { sha256Text } from "./sha256Text";

export const noteBridges = new NoteBridgeManager();
