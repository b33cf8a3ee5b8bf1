// The double's whole memory: accounts, sessions, organisations and everything
// inside them. Routes and tests work on it through these functions; nothing is
// written to disk.
import { randomUUID } from 'node:crypto';
import { HttpError } from './http.mjs';
import { NoteMap } from './noteMap.mjs';
import { hashPassword, randomCode, randomToken, sha256Hex, verifyPassword } from './crypto.mjs';

export const ROLES = ['owner', 'admin', 'member'];
const SESSION_TTL_MS = 7 * 24 * 3600 * 1000;
const MAX_PATH_LENGTH = 1024;

const nowIso = () => new Date().toISOString();

export function publicUser(u) {
  return { id: u.id, name: u.name, email: u.email, image: u.image ?? null, emailVerified: !!u.emailVerified, createdAt: u.createdAt, updatedAt: u.updatedAt };
}

// A vault-relative path the server accepts: "/"-separated, no empty, "." or
// ".." segments, no backslash, not absolute.
export function isSafePath(path) {
  if (typeof path !== 'string' || path.length === 0 || path.length > MAX_PATH_LENGTH) return false;
  if (path.includes('\\') || path.includes('\0')) return false;
  return path.split('/').every((s) => s !== '' && s !== '.' && s !== '..');
}

export function parentOf(path) {
  const i = path.lastIndexOf('/');
  return i < 0 ? '' : path.slice(0, i);
}

export function createStore() {
  const s = {
    users: new Map(), // id -> user (with passwordHash or null)
    sessions: new Map(), // sha256(token) -> session
    orgs: new Map(),
    members: new Map(), // id -> {id, organizationId, userId, role, createdAt}
    invitations: new Map(),
    vaults: new Map(),
    folders: new Map(),
    notes: new NoteMap(), // docId -> note record, indexed by vault and path
    folderTombstones: new Map(), // vaultId -> Set(folderId)
    noteTombstones: new Map(), // vaultId -> Set(docId)
    usedDocIds: new Set(),
    shares: new Map(),
    versions: new Map(), // docId -> [version], oldest first
    checkpoints: new Map(), // vaultId -> [checkpoint], oldest first
    mcpTokens: new Map(), // id -> record (tokenHash kept, token never)
    oauthGrants: new Map(), // userId -> [grant]
    pairingCodes: new Map(), // code -> record
    captureTokens: new Map(),
    publicLinks: new Map(), // docId -> record
    blobs: new Map(),
    desktopCodes: new Map(), // code -> {userId, expiresAt}
    socialAttempts: new Map(),
    socialGrants: new Map(),
  };

  // ---- accounts and sessions

  function findUserByEmail(email) {
    const wanted = String(email).trim().toLowerCase();
    for (const u of s.users.values()) if (u.email === wanted) return u;
    return null;
  }

  async function createUser({ name, email, password = null, image = null, emailVerified = false }) {
    if (typeof email !== 'string' || !/^[^\s@]+@[^\s@]+$/.test(email.trim())) {
      throw new HttpError(400, 'Invalid email', 'INVALID_EMAIL');
    }
    if (typeof name !== 'string' || name.trim() === '') throw new HttpError(400, 'Name is required', 'INVALID_NAME');
    if (password !== null) {
      if (typeof password !== 'string' || password.length < 8) throw new HttpError(400, 'Password too short', 'PASSWORD_TOO_SHORT');
      if (password.length > 128) throw new HttpError(400, 'Password too long', 'PASSWORD_TOO_LONG');
    }
    if (findUserByEmail(email)) throw new HttpError(422, 'User already exists. Use another email.', 'USER_ALREADY_EXISTS');
    const t = nowIso();
    const user = {
      id: randomUUID(), name: name.trim(), email: email.trim().toLowerCase(), image, emailVerified,
      passwordHash: password === null ? null : await hashPassword(password), createdAt: t, updatedAt: t,
    };
    s.users.set(user.id, user);
    return user;
  }

  async function checkPassword(email, password) {
    const user = typeof email === 'string' ? findUserByEmail(email) : null;
    if (!user || !user.passwordHash || typeof password !== 'string' || !(await verifyPassword(password, user.passwordHash))) {
      throw new HttpError(401, 'Invalid email or password', 'INVALID_EMAIL_OR_PASSWORD');
    }
    return user;
  }

  function createSession(userId) {
    const token = randomToken(32);
    const t = Date.now();
    const session = {
      id: randomUUID(), userId, activeOrganizationId: null,
      createdAt: new Date(t).toISOString(), expiresAt: new Date(t + SESSION_TTL_MS).toISOString(),
    };
    s.sessions.set(sha256Hex(token), session);
    return { token, session };
  }

  function sessionForToken(token) {
    if (typeof token !== 'string' || token === '') return null;
    const session = s.sessions.get(sha256Hex(token));
    if (!session) return null;
    if (Date.parse(session.expiresAt) <= Date.now() || !s.users.has(session.userId)) {
      s.sessions.delete(sha256Hex(token));
      return null;
    }
    return session;
  }

  function endSession(token) {
    return s.sessions.delete(sha256Hex(token));
  }

  // ---- organisations and members

  function memberOf(orgId, userId) {
    for (const m of s.members.values()) if (m.organizationId === orgId && m.userId === userId) return m;
    return null;
  }

  function membersOf(orgId) {
    return [...s.members.values()].filter((m) => m.organizationId === orgId);
  }

  function addMember(orgId, userId, role = 'member') {
    if (!ROLES.includes(role)) throw new HttpError(400, 'Invalid role', 'INVALID_ROLE');
    const existing = memberOf(orgId, userId);
    if (existing) return existing;
    const m = { id: randomUUID(), organizationId: orgId, userId, role, createdAt: nowIso() };
    s.members.set(m.id, m);
    return m;
  }

  function createOrganization(userId, { name, slug }) {
    if (typeof name !== 'string' || name.trim() === '') throw new HttpError(400, 'Organization name is required', 'INVALID_NAME');
    if (typeof slug !== 'string' || !/^[a-z0-9]+(?:-[a-z0-9]+)*$/.test(slug)) {
      throw new HttpError(400, 'Invalid organization slug', 'INVALID_SLUG');
    }
    for (const o of s.orgs.values()) {
      if (o.slug === slug) throw new HttpError(400, 'Organization slug already exists', 'ORGANIZATION_SLUG_ALREADY_TAKEN');
    }
    const org = { id: randomUUID(), name: name.trim(), slug, logo: null, createdAt: nowIso(), joinCode: newJoinCode() };
    s.orgs.set(org.id, org);
    addMember(org.id, userId, 'owner');
    return org;
  }

  function newJoinCode() {
    for (;;) {
      const code = randomCode(8);
      if (![...s.orgs.values()].some((o) => o.joinCode === code)) return code;
    }
  }

  function publicOrg(o) {
    return { id: o.id, name: o.name, slug: o.slug, logo: o.logo, createdAt: o.createdAt };
  }

  function deleteOrganization(orgId) {
    for (const v of [...s.vaults.values()]) if (v.organizationId === orgId) deleteVault(v.id);
    for (const [id, m] of s.members) if (m.organizationId === orgId) s.members.delete(id);
    for (const [id, i] of s.invitations) if (i.organizationId === orgId) s.invitations.delete(id);
    for (const [id, sh] of s.shares) if (sh.resourceType === 'vault' && sh.resourceId === orgId) s.shares.delete(id);
    for (const [id, t] of s.mcpTokens) if (t.organizationId === orgId) s.mcpTokens.delete(id);
    for (const session of s.sessions.values()) if (session.activeOrganizationId === orgId) session.activeOrganizationId = null;
    s.orgs.delete(orgId);
  }

  // ---- server vaults, folders and notes

  function createVault(orgId, { name }) {
    const v = { id: randomUUID(), organizationId: orgId, name: typeof name === 'string' && name.trim() ? name.trim() : 'Vault', rootFrozen: false, createdAt: nowIso() };
    s.vaults.set(v.id, v);
    s.folderTombstones.set(v.id, new Set());
    s.noteTombstones.set(v.id, new Set());
    return v;
  }

  function deleteVault(vaultId) {
    for (const [id, f] of s.folders) if (f.vaultId === vaultId) { s.folders.delete(id); dropShares('folder', id); }
    for (const [id, n] of s.notes) if (n.vaultId === vaultId) removeNoteData(id);
    for (const [id, b] of s.blobs) if (b.vaultId === vaultId) s.blobs.delete(id);
    for (const [id, t] of s.captureTokens) if (t.vaultId === vaultId) s.captureTokens.delete(id);
    s.checkpoints.delete(vaultId);
    s.folderTombstones.delete(vaultId);
    s.noteTombstones.delete(vaultId);
    s.vaults.delete(vaultId);
  }

  function dropShares(resourceType, resourceId) {
    for (const [id, sh] of s.shares) if (sh.resourceType === resourceType && sh.resourceId === resourceId) s.shares.delete(id);
  }

  function foldersOf(vaultId) {
    return [...s.folders.values()].filter((f) => f.vaultId === vaultId);
  }

  function notesOf(vaultId) {
    return s.notes.inVault(vaultId);
  }

  function folderAtPath(vaultId, path) {
    for (const f of s.folders.values()) if (f.vaultId === vaultId && f.path === path) return f;
    return null;
  }

  function noteAtPath(vaultId, relPath) {
    return s.notes.atPath(vaultId, relPath);
  }

  function frozenRootRefusal(vault, path) {
    if (vault.rootFrozen && !path.includes('/')) {
      return new HttpError(403, "This vault's root is frozen: create it inside a folder", 'root_frozen');
    }
    return null;
  }

  function createFolder(vault, { name, path, parentId = null }, userId = null) {
    if (!isSafePath(path)) throw new HttpError(400, 'Invalid folder path', 'invalid_path');
    const existing = folderAtPath(vault.id, path);
    if (existing) return existing;
    const refusal = frozenRootRefusal(vault, path);
    if (refusal) throw refusal;
    const parentPath = parentOf(path);
    const parent = parentPath ? folderAtPath(vault.id, parentPath) : null;
    if (parentId != null && (!parent || parent.id !== parentId)) {
      const given = s.folders.get(parentId);
      if (!given || given.vaultId !== vault.id || given.path !== parentPath) {
        throw new HttpError(400, 'parentId does not name the parent folder of that path', 'invalid_parent');
      }
    }
    const last = path.slice(path.lastIndexOf('/') + 1);
    const f = {
      id: randomUUID(), vaultId: vault.id, name: typeof name === 'string' && name ? name : last, path,
      parentId: parent ? parent.id : null, color: null, createdBy: userId, createdAt: nowIso(),
    };
    s.folders.set(f.id, f);
    return f;
  }

  // Moves a folder and everything under it to a new path.
  function moveFolder(folder, newPath) {
    const old = folder.path;
    if (newPath === old) return;
    if (folderAtPath(folder.vaultId, newPath)) throw new HttpError(409, 'A folder already exists at that path', 'path_conflict');
    const rebase = (p) => (p === old ? newPath : p.startsWith(`${old}/`) ? newPath + p.slice(old.length) : p);
    for (const f of foldersOf(folder.vaultId)) f.path = rebase(f.path);
    for (const n of notesOf(folder.vaultId)) n.relPath = rebase(n.relPath);
    relinkParents(folder.vaultId);
  }

  function relinkParents(vaultId) {
    for (const f of foldersOf(vaultId)) {
      const p = parentOf(f.path);
      f.parentId = p ? folderAtPath(vaultId, p)?.id ?? null : null;
    }
    for (const n of notesOf(vaultId)) {
      const p = parentOf(n.relPath);
      n.folderId = p ? folderAtPath(vaultId, p)?.id ?? null : null;
    }
  }

  // Deletes a folder with everything under it; every removed record leaves a tombstone.
  function deleteFolder(folder) {
    const prefix = `${folder.path}/`;
    for (const n of notesOf(folder.vaultId)) if (n.relPath.startsWith(prefix)) deleteNote(n);
    for (const f of foldersOf(folder.vaultId)) {
      if (f.id === folder.id || f.path.startsWith(prefix)) {
        s.folders.delete(f.id);
        dropShares('folder', f.id);
        s.folderTombstones.get(f.vaultId)?.add(f.id);
      }
    }
  }

  function createNote(vault, { relPath, title, folderId = null, docId }, userId = null) {
    if (!isSafePath(relPath)) throw new HttpError(400, 'Invalid note path', 'invalid_path');
    // The vault feed frames ids with a 16-bit length whose high byte must stay 0.
    if (docId !== undefined && docId !== null && (typeof docId !== 'string' || docId === '' || docId.length > 200 || Buffer.byteLength(docId, 'utf8') > 255)) {
      throw new HttpError(400, 'Invalid docId', 'invalid_doc_id');
    }
    if (docId && s.usedDocIds.has(docId)) throw new HttpError(409, 'That document id is already taken', 'doc_id_conflict');
    if (noteAtPath(vault.id, relPath)) throw new HttpError(409, 'A note already exists at that path', 'path_conflict');
    const refusal = frozenRootRefusal(vault, relPath);
    if (refusal) throw refusal;
    const parentPath = parentOf(relPath);
    const parent = parentPath ? folderAtPath(vault.id, parentPath) : null;
    if (folderId != null && (!parent || parent.id !== folderId)) {
      throw new HttpError(400, 'folderId does not name the folder of that path', 'invalid_folder');
    }
    const id = docId || randomUUID();
    const t = nowIso();
    const last = relPath.slice(relPath.lastIndexOf('/') + 1);
    const n = {
      id, docId: id, vaultId: vault.id, relPath, title: typeof title === 'string' && title ? title : last.replace(/\.md$/i, ''),
      folderId: parent ? parent.id : null, color: null, createdBy: userId, createdAt: t,
      lastEditedAt: null, lastEditedBy: null, lastEditedByName: null,
    };
    s.notes.set(id, n);
    s.usedDocIds.add(id);
    return n;
  }

  function removeNoteData(docId) {
    s.notes.delete(docId);
    s.publicLinks.delete(docId);
    dropShares('file', docId);
  }

  function deleteNote(note) {
    removeNoteData(note.id);
    s.noteTombstones.get(note.vaultId)?.add(note.id);
  }

  // ---- invitations

  function createInvitation(orgId, inviterId, { email, role }) {
    const inv = {
      id: randomUUID(), organizationId: orgId, email: email.trim().toLowerCase(), role, status: 'pending',
      inviterId, createdAt: nowIso(), expiresAt: new Date(Date.now() + 48 * 3600 * 1000).toISOString(),
    };
    s.invitations.set(inv.id, inv);
    return inv;
  }

  // ---- one-time codes of the desktop sign-in

  function mintDesktopCode(userId) {
    const code = randomToken(32);
    s.desktopCodes.set(code, { userId, expiresAt: Date.now() + 5 * 60 * 1000 });
    return code;
  }

  // A code works once; an expired or unknown code is null.
  function redeemDesktopCode(code) {
    const entry = typeof code === 'string' ? s.desktopCodes.get(code) : undefined;
    if (!entry) return null;
    s.desktopCodes.delete(code);
    if (entry.expiresAt <= Date.now() || !s.users.has(entry.userId)) return null;
    return s.users.get(entry.userId);
  }

  return {
    ...s,
    findUserByEmail, createUser, checkPassword, createSession, sessionForToken, endSession,
    memberOf, membersOf, addMember, createOrganization, publicOrg, deleteOrganization,
    createVault, deleteVault, foldersOf, notesOf, folderAtPath, noteAtPath, createFolder, moveFolder,
    relinkParents, deleteFolder, createNote, deleteNote, removeNoteData, frozenRootRefusal,
    createInvitation, mintDesktopCode, redeemDesktopCode, dropShares,
  };
}
