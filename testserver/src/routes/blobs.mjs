// Attachment blobs of a vault, kept by content: an upload of bytes the vault
// already holds answers the existing record.
import { randomUUID } from 'node:crypto';
import { HttpError, readRawBody } from '../http.mjs';
import { requireMember, requireVault } from '../access.mjs';
import { sha256Hex } from '../crypto.mjs';
import { isSafePath } from '../store.mjs';
import { notFound } from './util.mjs';

export const BLOB_LIMIT_BYTES = 25 * 1024 * 1024;

function blobRecord(b) {
  const { bytes, ...rest } = b;
  return rest;
}

export function blobRoutes(r, { store }) {
  r.add('GET', '/api/vaults/:vaultId/blobs', async (ctx) => {
    const vault = requireVault(store, ctx.params.vaultId, ctx.user.id);
    return { blobs: [...store.blobs.values()].filter((b) => b.vaultId === vault.id).map(blobRecord) };
  });

  r.add('POST', '/api/vaults/:vaultId/blobs', async (ctx) => {
    const vault = requireVault(store, ctx.params.vaultId, ctx.user.id);
    const relPath = ctx.req.headers['x-rel-path'];
    if (typeof relPath !== 'string' || !isSafePath(relPath) || !relPath.startsWith('attachments/')) {
      throw new HttpError(400, 'x-rel-path must name a file under attachments/', 'invalid_path');
    }
    const bytes = await readRawBody(ctx.req, BLOB_LIMIT_BYTES);
    const sha256 = sha256Hex(bytes);
    const same = [...store.blobs.values()].find((b) => b.vaultId === vault.id && b.sha256 === sha256);
    if (same) return blobRecord(same);
    const fileName = typeof ctx.req.headers['x-file-name'] === 'string' ? ctx.req.headers['x-file-name'] : null;
    const b = {
      id: randomUUID(), vaultId: vault.id, relPath, sha256, size: bytes.length,
      mime: String(ctx.req.headers['content-type'] || 'application/octet-stream'), fileName,
      createdBy: ctx.user.id, createdAt: new Date().toISOString(), bytes,
    };
    store.blobs.set(b.id, b);
    return blobRecord(b);
  });

  r.add('GET', '/api/blobs/:id', async (ctx) => {
    const b = store.blobs.get(ctx.params.id);
    if (!b) throw notFound('Blob');
    requireMember(store, store.vaults.get(b.vaultId).organizationId, ctx.user.id);
    ctx.res.writeHead(200, { 'Content-Type': b.mime, 'Content-Length': b.bytes.length });
    ctx.res.end(b.bytes);
  });
}
