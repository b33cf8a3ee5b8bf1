// Binds the one sync manager of the page to its neighbours: the store (its
// actions and listeners), the editor pane (which document a note opens
// under, its session) and the shell (file changes and "Sync now"). The
// tree reaches the registry through the store's `sync.registry`.
import { authSession } from "../../auth/AuthSession";
import { noteBridges } from "../../bridge";
import { showToast } from "../../components/toast/toastStore";
import { connectPaneDocSync } from "../../editor/pane/docSync";
import { connectShellNeighbours } from "../../shell/neighbours";
import { connectStoreServices } from "../../store";
import { trashedCopyText } from "./trashNotice";
import { vaultScopes } from "../core/vaultScope";
import { VaultSyncManager } from "../manager/vaultSyncManager";

export const vaultSync = new VaultSyncManager({
  api: authSession.api,
  scopes: vaultScopes,
  closeEditorBridge: () => noteBridges.closeCurrent(),
  onTrashed: (_docId, path, movedTo) => void showToast(trashedCopyText(path, movedTo), "neutral"),
});

export function connectVaultSync(): void {
  connectStoreServices({ sync: vaultSync });
  connectPaneDocSync(vaultSync);
  connectShellNeighbours({
    handleLocalFilesChanged: (changes, moves) => vaultSync.handleLocalFilesChanged(changes, moves),
    handleAttachmentChanged: () => vaultSync.handleAttachmentChanged(),
    retrySync: () => vaultSync.retrySync(),
  });
}
