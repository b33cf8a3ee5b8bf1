// WebSocket endpoints by path: /sync (per-note documents) and /vault-sync
// (the vault-wide feed), with the switches that cut them off.
import { WebSocketServer } from 'ws';
import { createNoteSync } from './noteSync.mjs';
import { createVaultSync } from './vaultSync.mjs';

const MAX_FRAME_BYTES = 16 * 1024 * 1024;

export function createSocketEndpoints(deps) {
  const wss = new WebSocketServer({ noServer: true, maxPayload: MAX_FRAME_BYTES });
  const offlineUsers = new Set();
  const noteSync = createNoteSync({ ...deps, offlineUsers });
  const vaultSync = createVaultSync({ ...deps, docs: noteSync.docs, offlineUsers });
  const endpoints = {
    '/sync': (ws, req) => noteSync.accept(ws, req),
    '/vault-sync': (ws, req) => vaultSync.accept(ws, req),
  };
  let refuseUntil = 0;
  const restartTimers = new Map(); // timer -> resolve

  return {
    docs: noteSync.docs,
    vaultSync,
    dropSyncSockets: (filter) => noteSync.dropSockets(filter),
    // Every socket cut off and upgrades refused for a while, memory kept:
    // what clients see of a server restart. Resolves when upgrades work again.
    restart({ refuseMs = 1000 } = {}) {
      refuseUntil = Math.max(refuseUntil, Date.now() + refuseMs);
      noteSync.dropSockets();
      vaultSync.dropSockets();
      return new Promise((resolve) => {
        const t = setTimeout(() => {
          restartTimers.delete(t);
          resolve();
        }, refuseMs);
        restartTimers.set(t, resolve);
      });
    },
    refusingUpgrades: () => Date.now() < refuseUntil,
    setUserOffline(userId, offline) {
      if (!offline) {
        offlineUsers.delete(userId);
        return;
      }
      offlineUsers.add(userId);
      noteSync.dropSockets({ userId });
      vaultSync.dropSockets({ userId });
    },
    handleUpgrade(path, req, socket, head) {
      const accept = endpoints[path];
      if (!accept) return false;
      wss.handleUpgrade(req, socket, head, (ws) => accept(ws, req));
      return true;
    },
    async close() {
      for (const [t, resolve] of restartTimers) {
        clearTimeout(t);
        resolve();
      }
      restartTimers.clear();
      await noteSync.close();
      vaultSync.close();
      for (const ws of wss.clients) ws.terminate();
      await new Promise((resolve) => wss.close(() => resolve()));
    },
  };
}
