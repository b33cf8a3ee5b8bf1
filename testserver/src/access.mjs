// What a member may do with a folder or note, from the share records.
//
// Walking from the item up through its folders to the vault, the nearest share
// that names the member decides, then the nearest one for the whole team
// ("org"). An org "denied" hides an item from everybody, owners and admins
// included, unless a member is named on it. Owners and admins, and a note's
// creator, are not bound by the vault-wide default; without any share a member
// reaches only the notes they created. A "locked" share on the item or an ancestor caps the member
// (or, for "org", everybody) to reading.
import { HttpError } from './http.mjs';
import { parentOf } from './store.mjs';

const MANAGER_ROLES = new Set(['owner', 'admin']);

export function isManager(member) {
  return !!member && MANAGER_ROLES.has(member.role);
}

// The vault, folder or note behind a share's resource; null when unknown.
export function resolveResource(store, resourceType, resourceId) {
  if (resourceType === 'vault') {
    const org = store.orgs.get(resourceId);
    return org ? { kind: 'vault', orgId: org.id, vault: null, record: org } : null;
  }
  if (resourceType === 'folder') {
    const f = store.folders.get(resourceId);
    const vault = f && store.vaults.get(f.vaultId);
    return vault ? { kind: 'folder', orgId: vault.organizationId, vault, record: f, path: f.path } : null;
  }
  if (resourceType === 'file') {
    const n = store.notes.get(resourceId);
    const vault = n && store.vaults.get(n.vaultId);
    return vault ? { kind: 'file', orgId: vault.organizationId, vault, record: n, path: n.relPath } : null;
  }
  return null;
}

export function fileResource(store, note) {
  const vault = store.vaults.get(note.vaultId);
  return { kind: 'file', orgId: vault.organizationId, vault, record: note, path: note.relPath };
}

export function folderResource(store, folder) {
  const vault = store.vaults.get(folder.vaultId);
  return { kind: 'folder', orgId: vault.organizationId, vault, record: folder, path: folder.path };
}

// Share levels from the item to the vault, nearest first.
function levelsOf(store, resource) {
  const levels = [];
  if (resource.kind === 'file') levels.push({ type: 'file', id: resource.record.id });
  if (resource.kind === 'folder') levels.push({ type: 'folder', id: resource.record.id });
  if (resource.kind !== 'vault') {
    let p = parentOf(resource.path);
    while (p) {
      const f = store.folderAtPath(resource.vault.id, p);
      if (f) levels.push({ type: 'folder', id: f.id });
      p = parentOf(p);
    }
  }
  levels.push({ type: 'vault', id: resource.orgId, vaultLevel: true });
  return levels;
}

function sharesAt(store, level) {
  return [...store.shares.values()].filter((sh) => sh.resourceType === level.type && sh.resourceId === level.id);
}

// {permission: "edit" | "view" | "none", denied, capped} of one member.
export function accessOf(store, userId, resource) {
  const member = store.memberOf(resource.orgId, userId);
  if (!member) return { permission: 'none', denied: false, capped: false, member: null };
  const manager = isManager(member);
  const own = resource.kind === 'file' && resource.record.createdBy === userId;
  let permission = null;
  let denied = false;
  let capped = false;
  for (const level of levelsOf(store, resource)) {
    const shares = sharesAt(store, level);
    if (shares.some((sh) => sh.permission === 'locked' && (sh.principalType === 'org' || sh.principalId === userId))) capped = true;
    if (permission !== null) continue;
    const mine = shares.filter((sh) => sh.principalType === 'user' && sh.principalId === userId);
    const team = shares.filter((sh) => sh.principalType === 'org');
    if (mine.some((sh) => sh.permission === 'denied')) { permission = 'none'; denied = true; continue; }
    if (mine.some((sh) => sh.permission === 'edit')) { permission = 'edit'; continue; }
    if (mine.some((sh) => sh.permission === 'view')) { permission = 'view'; continue; }
    if (team.some((sh) => sh.permission === 'denied')) { permission = 'none'; denied = true; continue; }
    // The vault-wide default binds neither managers nor a note's creator.
    if (level.vaultLevel && (manager || own)) continue;
    if (team.some((sh) => sh.permission === 'edit')) { permission = 'edit'; continue; }
    if (team.some((sh) => sh.permission === 'view')) { permission = 'view'; continue; }
  }
  if (permission === null) permission = manager || own ? 'edit' : 'none';
  if (capped && permission === 'edit') permission = 'view';
  return { permission, denied, capped, member };
}

export function canRead(store, userId, resource) {
  return accessOf(store, userId, resource).permission !== 'none';
}

export function canEdit(store, userId, resource) {
  return accessOf(store, userId, resource).permission === 'edit';
}

// Where a new item at `path` would live: its nearest existing folder, else the vault root.
export function placeOf(store, vault, path) {
  let p = parentOf(path);
  while (p) {
    const f = store.folderAtPath(vault.id, p);
    if (f) return { kind: 'folder', orgId: vault.organizationId, vault, record: f, path: f.path };
    p = parentOf(p);
  }
  return { kind: 'vault', orgId: vault.organizationId, vault: null, record: store.orgs.get(vault.organizationId) };
}

// Whether a member may create at the vault root or in a folder.
export function canCreateIn(store, userId, place) {
  if (place.kind === 'folder') return canEdit(store, userId, place);
  const member = store.memberOf(place.orgId, userId);
  if (!member) return false;
  if (isManager(member)) return true;
  const team = sharesAt(store, { type: 'vault', id: place.orgId });
  if (team.some((sh) => sh.permission === 'locked' && (sh.principalType === 'org' || sh.principalId === userId))) return false;
  // A member of a private vault may still add notes of their own at the root.
  return !team.some((sh) => sh.principalType === 'org' && sh.permission === 'view');
}

// The notes and folders of a vault that a member can see; a folder stays
// visible while anything inside it is.
export function visibleTree(store, userId, vault) {
  const notes = store.notesOf(vault.id).filter((n) => canRead(store, userId, { kind: 'file', orgId: vault.organizationId, vault, record: n, path: n.relPath }));
  const folders = store.foldersOf(vault.id).filter((f) => {
    if (canRead(store, userId, { kind: 'folder', orgId: vault.organizationId, vault, record: f, path: f.path })) return true;
    const prefix = `${f.path}/`;
    return notes.some((n) => n.relPath.startsWith(prefix));
  });
  return { folders, notes };
}

export function requireMember(store, orgId, userId) {
  const org = store.orgs.get(orgId);
  if (!org) throw new HttpError(404, 'Organization not found', 'ORGANIZATION_NOT_FOUND');
  const member = store.memberOf(orgId, userId);
  if (!member) throw new HttpError(403, 'You are not a member of this organization', 'NOT_A_MEMBER');
  return member;
}

export function requireManager(store, orgId, userId) {
  const member = requireMember(store, orgId, userId);
  if (!isManager(member)) throw new HttpError(403, 'Only an owner or admin can do this', 'FORBIDDEN');
  return member;
}

// The vault of an id the member belongs to (404 for an unknown id, 403 for a stranger).
export function requireVault(store, vaultId, userId) {
  const vault = typeof vaultId === 'string' ? store.vaults.get(vaultId) : undefined;
  if (!vault) throw new HttpError(404, 'Vault not found', 'vault_not_found');
  requireMember(store, vault.organizationId, userId);
  return vault;
}

// True when the whole team is denied the item or one of its folders (a private item).
export function isTeamDenied(store, resource) {
  return levelsOf(store, resource).some((level) =>
    !level.vaultLevel && sharesAt(store, level).some((sh) => sh.principalType === 'org' && sh.permission === 'denied'));
}
