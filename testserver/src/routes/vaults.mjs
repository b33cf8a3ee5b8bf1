// Server vaults (an organisation's note collection) and the folder and note
// registry, with tombstones for what was deleted.
import { HttpError } from '../http.mjs';
import { accessOf, canCreateIn, canEdit, fileResource, folderResource, isManager, placeOf, requireManager, requireMember, requireVault, visibleTree } from '../access.mjs';
import { isSafePath, parentOf } from '../store.mjs';
import { notFound, requireObject, requireString } from './util.mjs';

const COLOR = /^(#[0-9a-fA-F]{3,8}|[a-z]{1,24})$/;

function vaultRecord(v) {
  return { id: v.id, organizationId: v.organizationId, name: v.name, rootFrozen: v.rootFrozen, createdAt: v.createdAt };
}

function folderRecord(f) {
  return { id: f.id, vaultId: f.vaultId, name: f.name, path: f.path, parentId: f.parentId, color: f.color, createdAt: f.createdAt };
}

export function noteRecord(n) {
  return {
    id: n.id, docId: n.docId, vaultId: n.vaultId, relPath: n.relPath, title: n.title, folderId: n.folderId, color: n.color,
    createdAt: n.createdAt, lastEditedAt: n.lastEditedAt, lastEditedBy: n.lastEditedBy, lastEditedByName: n.lastEditedByName,
  };
}

function checkColor(color) {
  if (color !== null && (typeof color !== 'string' || !COLOR.test(color))) throw new HttpError(400, 'Invalid color', 'invalid_color');
}

// A note the member can see (404 for unknown and for hidden ones alike).
export function readableNote(store, docId, userId) {
  const note = store.notes.get(docId);
  if (!note) throw notFound('Note');
  const vault = store.vaults.get(note.vaultId);
  if (!store.memberOf(vault.organizationId, userId)) throw new HttpError(403, 'You are not a member of this vault', 'NOT_A_MEMBER');
  const access = accessOf(store, userId, fileResource(store, note));
  if (access.permission === 'none') throw new HttpError(403, 'You have no access to this note', 'no_access');
  return { note, vault, access };
}

export function editableNote(store, docId, userId) {
  const found = readableNote(store, docId, userId);
  if (found.access.permission !== 'edit') throw new HttpError(403, 'This note is read-only for you', 'read_only');
  return found;
}

export function vaultRoutes(r, { store }) {
  r.add('GET', '/api/vaults', async (ctx) => {
    const vaults = [...store.vaults.values()].filter((v) => store.memberOf(v.organizationId, ctx.user.id));
    return { vaults: vaults.map(vaultRecord) };
  });

  r.add('POST', '/api/vaults', async (ctx) => {
    const body = requireObject(await ctx.json());
    const orgId = requireString(body.organizationId, 'organizationId');
    requireMember(store, orgId, ctx.user.id);
    return vaultRecord(store.createVault(orgId, { name: body.name }));
  });

  r.add('PATCH', '/api/vaults/:vaultId', async (ctx) => {
    const body = requireObject(await ctx.json());
    const vault = requireVault(store, ctx.params.vaultId, ctx.user.id);
    requireManager(store, vault.organizationId, ctx.user.id);
    if (body.rootFrozen !== undefined) {
      if (typeof body.rootFrozen !== 'boolean') throw new HttpError(400, 'rootFrozen must be true or false', 'INVALID_REQUEST');
      vault.rootFrozen = body.rootFrozen;
    }
    if (body.name !== undefined) vault.name = requireString(body.name, 'name').trim();
    return vaultRecord(vault);
  });

  // Owners and admins manage access to everything, so they get the whole vault,
  // items denied to the team included (else a private item could never be opened
  // again from the Access tab); a member gets only what they can reach.
  r.add('GET', '/api/vaults/:vaultId/access-tree', async (ctx) => {
    const vault = requireVault(store, ctx.params.vaultId, ctx.user.id);
    const { folders, notes } = isManager(store.memberOf(vault.organizationId, ctx.user.id))
      ? { folders: store.foldersOf(vault.id), notes: store.notesOf(vault.id) }
      : visibleTree(store, ctx.user.id, vault);
    return { folders: folders.map((f) => ({ id: f.id, path: f.path })), notes: notes.map((n) => ({ id: n.id, relPath: n.relPath })) };
  });

  // ---- folders

  r.add('GET', '/api/folders', async (ctx) => {
    const vault = requireVault(store, ctx.query.get('vaultId'), ctx.user.id);
    const { folders } = visibleTree(store, ctx.user.id, vault);
    return { folders: folders.map(folderRecord), tombstones: [...store.folderTombstones.get(vault.id)] };
  });

  r.add('POST', '/api/folders', async (ctx) => {
    const body = requireObject(await ctx.json());
    const vault = requireVault(store, body.vaultId, ctx.user.id);
    const path = requireString(body.path, 'path');
    if (!isSafePath(path)) throw new HttpError(400, 'Invalid folder path', 'invalid_path');
    const existing = store.folderAtPath(vault.id, path);
    if (existing) return folderRecord(existing);
    const refusal = store.frozenRootRefusal(vault, path);
    if (refusal) throw refusal;
    if (!canCreateIn(store, ctx.user.id, placeOf(store, vault, path))) throw new HttpError(403, 'You cannot create folders here', 'no_access');
    const folder = store.createFolder(vault, { name: body.name, path, parentId: body.parentId ?? null }, ctx.user.id);
    ctx.events.emit('registry', vault.id, { created: true });
    return folderRecord(folder);
  });

  const editableFolder = (ctx) => {
    const folder = store.folders.get(ctx.params.id);
    if (!folder) throw notFound('Folder');
    const resource = folderResource(store, folder);
    requireMember(store, resource.orgId, ctx.user.id);
    if (!canEdit(store, ctx.user.id, resource)) throw new HttpError(403, 'This folder is read-only for you', 'read_only');
    return { folder, vault: resource.vault };
  };

  r.add('PATCH', '/api/folders/:id', async (ctx) => {
    const body = requireObject(await ctx.json());
    const { folder, vault } = editableFolder(ctx);
    if (body.color !== undefined) {
      checkColor(body.color);
      folder.color = body.color;
    }
    if (body.path !== undefined) {
      const path = requireString(body.path, 'path');
      if (path !== folder.path) {
        if (!isSafePath(path) || path.startsWith(`${folder.path}/`)) throw new HttpError(400, 'Invalid folder path', 'invalid_path');
        // A folder already at the root may be renamed there; nothing may newly arrive at a frozen root.
        const refusal = store.frozenRootRefusal(vault, path);
        if (refusal && parentOf(folder.path) !== '') throw refusal;
        if (!canCreateIn(store, ctx.user.id, placeOf(store, vault, path))) throw new HttpError(403, 'You cannot move folders there', 'no_access');
        store.moveFolder(folder, path);
      }
      folder.name = typeof body.name === 'string' && body.name ? body.name : path.slice(path.lastIndexOf('/') + 1);
    } else if (typeof body.name === 'string' && body.name) {
      folder.name = body.name;
    }
    ctx.events.emit('registry', vault.id);
    return folderRecord(folder);
  });

  r.add('DELETE', '/api/folders/:id', async (ctx) => {
    const { folder, vault } = editableFolder(ctx);
    const inside = store.notesOf(vault.id).filter((n) => n.relPath.startsWith(`${folder.path}/`));
    store.deleteFolder(folder);
    // Its notes go the way of a deleted note: their live documents close and clients drop them.
    for (const n of inside) ctx.events.emit('note-deleted', { vaultId: vault.id, docId: n.id });
    ctx.events.emit('registry', vault.id);
    return { success: true };
  });

  // ---- notes

  r.add('GET', '/api/notes', async (ctx) => {
    const vault = requireVault(store, ctx.query.get('vaultId'), ctx.user.id);
    const { notes } = visibleTree(store, ctx.user.id, vault);
    return { notes: notes.map(noteRecord), tombstones: [...store.noteTombstones.get(vault.id)] };
  });

  r.add('POST', '/api/notes', async (ctx) => {
    const body = requireObject(await ctx.json());
    const vault = requireVault(store, body.vaultId, ctx.user.id);
    const relPath = requireString(body.relPath, 'relPath');
    if (!isSafePath(relPath)) throw new HttpError(400, 'Invalid note path', 'invalid_path');
    const refusal = store.frozenRootRefusal(vault, relPath);
    if (refusal) throw refusal;
    if (!canCreateIn(store, ctx.user.id, placeOf(store, vault, relPath))) throw new HttpError(403, 'You cannot create notes here', 'no_access');
    const note = store.createNote(vault, { relPath, title: body.title, folderId: body.folderId ?? null, docId: body.docId ?? undefined }, ctx.user.id);
    ctx.events.emit('note-created', { vaultId: vault.id, docId: note.id });
    ctx.events.emit('registry', vault.id, { created: true });
    return noteRecord(note);
  });

  r.add('PATCH', '/api/notes/:docId', async (ctx) => {
    const body = requireObject(await ctx.json());
    const { note, vault } = editableNote(store, ctx.params.docId, ctx.user.id);
    if (body.color !== undefined) {
      checkColor(body.color);
      note.color = body.color;
    }
    if (body.relPath !== undefined) {
      const relPath = requireString(body.relPath, 'relPath');
      if (!isSafePath(relPath)) throw new HttpError(400, 'Invalid note path', 'invalid_path');
      if (relPath !== note.relPath) {
        const other = store.noteAtPath(vault.id, relPath);
        if (other) throw new HttpError(409, 'A note already exists at that path', 'path_conflict');
        const refusal = store.frozenRootRefusal(vault, relPath);
        if (refusal && parentOf(note.relPath) !== '') throw refusal;
        if (!canCreateIn(store, ctx.user.id, placeOf(store, vault, relPath))) throw new HttpError(403, 'You cannot move notes there', 'no_access');
        note.relPath = relPath;
        const parent = parentOf(relPath);
        note.folderId = parent ? store.folderAtPath(vault.id, parent)?.id ?? null : null;
      }
    }
    if (typeof body.title === 'string' && body.title) note.title = body.title;
    ctx.events.emit('registry', vault.id);
    return noteRecord(note);
  });

  r.add('DELETE', '/api/notes/:docId', async (ctx) => {
    const note = store.notes.get(ctx.params.docId);
    if (!note) throw notFound('Note');
    const { vault } = editableNote(store, ctx.params.docId, ctx.user.id);
    store.deleteNote(note);
    ctx.events.emit('note-deleted', { vaultId: vault.id, docId: note.id });
    ctx.events.emit('registry', vault.id);
    return { success: true };
  });
}
