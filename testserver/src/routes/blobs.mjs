// Attachment blobs of a vault, kept by content and path: an upload of bytes
// some path holds now answers that record, and other bytes at a path it holds
// are that path's next version (every version is listed, each with its
// number; the highest is the path's content now).
import { randomUUID } from 'node:crypto';
import { HttpError, readRawBody } from '../http.mjs';
import { requireMember, requireVault } from '../access.mjs';
import { sha256Hex } from '../crypto.mjs';
import { blobPathRefusal, decodeNameHeader, fileNameRefusal } from './blobNames.mjs';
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
    const path = decodeNameHeader(ctx.req.headers['x-rel-path']);
    const pathRefusal = path.error ?? blobPathRefusal(path.value);
    if (pathRefusal) throw new HttpError(400, `x-rel-path ${pathRefusal}`, 'invalid_path');
    const relPath = path.value;
    let fileName = null;
    if (ctx.req.headers['x-file-name'] !== undefined) {
      const name = decodeNameHeader(ctx.req.headers['x-file-name']);
      const nameRefusal = name.error ?? fileNameRefusal(name.value);
      if (nameRefusal) throw new HttpError(400, `x-file-name ${nameRefusal}`, 'invalid_file_name');
      fileName = name.value;
    }
    const bytes = await readRawBody(ctx.req, BLOB_LIMIT_BYTES);
    const sha256 = sha256Hex(bytes);
    // The newest record of each path is its content now.
    const currentByPath = new Map();
    for (const b of store.blobs.values()) if (b.vaultId === vault.id) currentByPath.set(b.relPath, b);
    // Other content at a held path is that path's next version; content some
    // path holds now, sent under a new path, is that path's record.
    const current = currentByPath.get(relPath);
    if (current?.sha256 === sha256) return blobRecord(current);
    if (!current) {
      const same = [...currentByPath.values()].find((b) => b.sha256 === sha256);
      if (same) return blobRecord(same);
    }
    const b = {
      id: randomUUID(), vaultId: vault.id, relPath, sha256, size: bytes.length, version: (current?.version ?? 0) + 1,
      mime: String(ctx.req.headers['content-type'] || 'application/octet-stream'), fileName,
      createdBy: ctx.user.id, createdAt: new Date().toISOString(), bytes,
    };
    store.blobs.set(b.id, b);
    // The vault's members hear of it as of any other change to the vault.
    ctx.events.emit('registry', vault.id, { created: true });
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
