// /vault-sync: the vault-wide socket. For now it accepts the client's hello
// with a vault-sync token and answers "ready"; backfill, relays and
// announcements are built on the same connection list.

export function createVaultSync({ signer, store, events }) {
  const connections = new Set(); // {ws, userId, vaultId, origin}

  function send(ws, message) {
    if (ws.readyState === ws.OPEN) ws.send(JSON.stringify(message));
  }

  const broadcast = (vaultId, message) => {
    for (const c of connections) if (c.vaultId === vaultId) send(c.ws, message);
  };
  const onRegistry = (vaultId) => broadcast(vaultId, { t: 'registry' });
  events.on('registry-reverted', onRegistry);

  return {
    connections,
    broadcast,
    accept(ws) {
      let conn = null;
      ws.on('message', (data, isBinary) => {
        if (isBinary) return;
        let msg;
        try {
          msg = JSON.parse(data.toString('utf8'));
        } catch {
          return;
        }
        if (!msg || typeof msg !== 'object') return;
        if (!conn) {
          const claims = msg.t === 'hello' ? signer.verify(msg.token) : null;
          const vault = claims && claims.kind === 'vault' ? store.vaults.get(claims.vault) : null;
          if (!vault || !store.memberOf(vault.organizationId, claims.sub)) {
            send(ws, { t: 'err', message: 'unauthorized' });
            ws.close(4401, 'unauthorized');
            return;
          }
          conn = { ws, userId: claims.sub, vaultId: vault.id, origin: typeof msg.origin === 'string' ? msg.origin : null };
          connections.add(conn);
          send(ws, { t: 'ready' });
        }
      });
      ws.on('close', () => {
        if (conn) connections.delete(conn);
      });
    },
    close() {
      events.off('registry-reverted', onRegistry);
      for (const c of connections) c.ws.terminate();
      connections.clear();
    },
  };
}
