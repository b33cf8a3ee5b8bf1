// Short-lived tokens for the two sockets: one per note for /sync (read-only
// when the member may only read) and one per vault for /vault-sync.
import { requireVault } from '../access.mjs';
import { readableNote } from './vaults.mjs';
import { requireObject, requireString } from './util.mjs';

export function syncTokenRoutes(r, { store, signer, config }) {
  const expiry = () => Math.floor(Date.now() / 1000) + config.syncTokenTtlSeconds;

  r.add('POST', '/api/sync-token', async (ctx) => {
    const body = requireObject(await ctx.json());
    const { note, access } = readableNote(store, requireString(body.docId, 'docId'), ctx.user.id);
    const readOnly = access.permission !== 'edit';
    const exp = expiry();
    const token = signer.sign({ kind: 'doc', sub: ctx.user.id, doc: note.id, vault: note.vaultId, ro: readOnly, exp });
    return { token, readOnly, expiresAt: new Date(exp * 1000).toISOString() };
  });

  r.add('POST', '/api/vault-sync-token', async (ctx) => {
    const body = requireObject(await ctx.json());
    const vault = requireVault(store, requireString(body.vaultId, 'vaultId'), ctx.user.id);
    const exp = expiry();
    return { token: signer.sign({ kind: 'vault', sub: ctx.user.id, vault: vault.id, exp }), expiresAt: new Date(exp * 1000).toISOString() };
  });
}
