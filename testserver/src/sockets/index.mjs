// WebSocket endpoints by path: /sync (per-note documents) and /vault-sync
// (the vault-wide feed).
import { WebSocketServer } from 'ws';
import { createNoteSync } from './noteSync.mjs';
import { createVaultSync } from './vaultSync.mjs';

const MAX_FRAME_BYTES = 16 * 1024 * 1024;

export function createSocketEndpoints(deps) {
  const wss = new WebSocketServer({ noServer: true, maxPayload: MAX_FRAME_BYTES });
  const noteSync = createNoteSync(deps);
  const vaultSync = createVaultSync(deps);
  const endpoints = {
    '/sync': (ws, req) => noteSync.accept(ws, req),
    '/vault-sync': (ws, req) => vaultSync.accept(ws, req),
  };
  return {
    docs: noteSync.docs,
    vaultSync,
    handleUpgrade(path, req, socket, head) {
      const accept = endpoints[path];
      if (!accept) return false;
      wss.handleUpgrade(req, socket, head, (ws) => accept(ws, req));
      return true;
    },
    async close() {
      await noteSync.close();
      vaultSync.close();
      for (const ws of wss.clients) ws.terminate();
      await new Promise((resolve) => wss.close(() => resolve()));
    },
  };
}
