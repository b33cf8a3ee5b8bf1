// Note versions and vault checkpoints. Versions are captured whenever a live
// document is stored with new text (and as "pre-revert" right before a
// revert); a vault keeps its five latest checkpoints.
import { randomUUID } from 'node:crypto';
import { canEdit, fileResource, folderResource, requireManager, requireVault } from '../access.mjs';
import { parentOf } from '../store.mjs';
import { editableNote, readableNote } from './vaults.mjs';
import { notFound, optionalString, requireObject } from './util.mjs';

export const CHECKPOINTS_KEPT = 5;

function versionMeta(v) {
  const { content, ...meta } = v;
  return meta;
}

function checkpointRecord(cp) {
  return { id: cp.id, label: cp.label, kind: cp.kind, createdAt: cp.createdAt, noteCount: cp.snapshot.notes.length, createdByName: cp.createdByName };
}

export function historyRoutes(r, { store, docs, events }) {
  const findVersion = (docId, n) => {
    const v = (store.versions.get(docId) ?? []).find((x) => String(x.id) === n);
    if (!v) throw notFound('Version');
    return v;
  };

  r.add('GET', '/api/notes/:docId/versions', async (ctx) => {
    const { note } = readableNote(store, ctx.params.docId, ctx.user.id);
    return { versions: [...(store.versions.get(note.id) ?? [])].reverse().map(versionMeta) };
  });

  r.add('GET', '/api/notes/:docId/versions/:n', async (ctx) => {
    const { note } = readableNote(store, ctx.params.docId, ctx.user.id);
    return { ...findVersion(note.id, ctx.params.n) };
  });

  r.add('POST', '/api/notes/:docId/versions/:n/revert', async (ctx) => {
    const { note } = editableNote(store, ctx.params.docId, ctx.user.id);
    const v = findVersion(note.id, ctx.params.n);
    docs.captureVersion(note.id, docs.readText(note.id), 'pre-revert', ctx.user.id);
    await docs.setText(note.id, v.content, { userId: ctx.user.id });
    return { ok: true, version: v.id };
  });

  // ---- checkpoints

  function snapshotOf(vault) {
    return {
      folders: store.foldersOf(vault.id).map((f) => ({ id: f.id, name: f.name, path: f.path, color: f.color })),
      notes: store.notesOf(vault.id).map((n) => ({ docId: n.id, relPath: n.relPath, title: n.title, color: n.color, createdBy: n.createdBy, content: docs.readText(n.id) })),
    };
  }

  function takeCheckpoint(vault, user, { label = null, kind = 'manual' } = {}) {
    const cp = {
      id: randomUUID(), vaultId: vault.id, label, kind, createdAt: new Date().toISOString(),
      createdBy: user?.id ?? null, createdByName: user?.name ?? null, snapshot: snapshotOf(vault),
    };
    const list = store.checkpoints.get(vault.id) ?? [];
    list.push(cp);
    while (list.length > CHECKPOINTS_KEPT) list.shift();
    store.checkpoints.set(vault.id, list);
    return cp;
  }
  store.takeCheckpoint = takeCheckpoint;

  // Puts the vault back as the checkpoint saw it, leaving alone what the
  // reverting member may not change.
  async function revertTo(vault, cp, user) {
    const result = { docsChanged: 0, docsRestored: 0, docsDeleted: 0, docsSkipped: [], foldersSkipped: [] };
    const snapFolders = new Map(cp.snapshot.folders.map((f) => [f.id, f]));
    const snapNotes = new Map(cp.snapshot.notes.map((n) => [n.docId, n]));

    for (const note of store.notesOf(vault.id)) {
      if (snapNotes.has(note.id)) continue;
      if (!canEdit(store, user.id, fileResource(store, note))) { result.docsSkipped.push(note.id); continue; }
      store.deleteNote(note);
      events.emit('note-deleted', { vaultId: vault.id, docId: note.id });
      result.docsDeleted += 1;
    }
    const byDepth = [...snapFolders.values()].sort((a, b) => a.path.split('/').length - b.path.split('/').length);
    for (const sf of byDepth) {
      const f = store.folders.get(sf.id);
      if (f) {
        if (f.path === sf.path && f.name === sf.name) continue;
        if (!canEdit(store, user.id, folderResource(store, f))) { result.foldersSkipped.push(f.id); continue; }
        Object.assign(f, { path: sf.path, name: sf.name, color: sf.color });
      } else {
        store.folders.set(sf.id, { id: sf.id, vaultId: vault.id, name: sf.name, path: sf.path, parentId: null, color: sf.color, createdBy: user.id, createdAt: new Date().toISOString() });
        store.folderTombstones.get(vault.id)?.delete(sf.id);
      }
    }
    for (const sn of snapNotes.values()) {
      const note = store.notes.get(sn.docId);
      if (note) {
        if (!canEdit(store, user.id, fileResource(store, note))) { result.docsSkipped.push(note.id); continue; }
        const moved = note.relPath !== sn.relPath;
        const rewritten = docs.readText(note.id) !== sn.content;
        note.relPath = sn.relPath;
        if (rewritten) await docs.setText(note.id, sn.content, { userId: user.id });
        if (moved || rewritten) result.docsChanged += 1;
      } else {
        const t = new Date().toISOString();
        store.notes.set(sn.docId, {
          id: sn.docId, docId: sn.docId, vaultId: vault.id, relPath: sn.relPath, title: sn.title, folderId: null, color: sn.color,
          createdBy: sn.createdBy, createdAt: t, lastEditedAt: null, lastEditedBy: null, lastEditedByName: null,
        });
        store.noteTombstones.get(vault.id)?.delete(sn.docId);
        await docs.setText(sn.docId, sn.content, { userId: user.id });
        result.docsRestored += 1;
      }
    }
    for (const f of store.foldersOf(vault.id)) {
      if (snapFolders.has(f.id) || !store.folders.has(f.id)) continue;
      const prefix = `${f.path}/`;
      const busy = store.notesOf(vault.id).some((n) => n.relPath.startsWith(prefix));
      if (busy || !canEdit(store, user.id, folderResource(store, f))) { result.foldersSkipped.push(f.id); continue; }
      store.deleteFolder(f);
    }
    store.relinkParents(vault.id);
    for (const f of store.foldersOf(vault.id)) if (!parentOf(f.path)) f.parentId = null;
    events.emit('registry-reverted', vault.id);
    return result;
  }

  r.add('GET', '/api/vaults/:vaultId/checkpoints', async (ctx) => {
    const vault = requireVault(store, ctx.params.vaultId, ctx.user.id);
    return { checkpoints: [...(store.checkpoints.get(vault.id) ?? [])].reverse().map(checkpointRecord) };
  });

  r.add('POST', '/api/vaults/:vaultId/checkpoints', async (ctx) => {
    const body = requireObject((await ctx.json()) ?? {});
    const vault = requireVault(store, ctx.params.vaultId, ctx.user.id);
    requireManager(store, vault.organizationId, ctx.user.id);
    const label = optionalString(body.label, 'label')?.trim() || null;
    return checkpointRecord(takeCheckpoint(vault, ctx.user, { label }));
  });

  const checkpointOf = (ctx) => {
    const vault = requireVault(store, ctx.params.vaultId, ctx.user.id);
    requireManager(store, vault.organizationId, ctx.user.id);
    const cp = (store.checkpoints.get(vault.id) ?? []).find((c) => c.id === ctx.params.id);
    if (!cp) throw notFound('Checkpoint');
    return { vault, cp };
  };

  r.add('DELETE', '/api/vaults/:vaultId/checkpoints/:id', async (ctx) => {
    const { vault, cp } = checkpointOf(ctx);
    store.checkpoints.set(vault.id, store.checkpoints.get(vault.id).filter((c) => c !== cp));
    return { success: true };
  });

  r.add('POST', '/api/vaults/:vaultId/checkpoints/:id/revert', async (ctx) => {
    const { vault, cp } = checkpointOf(ctx);
    // The current state is kept first, so the revert can be undone.
    takeCheckpoint(vault, ctx.user, { label: null, kind: 'pre-revert' });
    return revertTo(vault, cp, ctx.user);
  });
}

