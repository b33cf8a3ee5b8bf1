import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { createStore } from '../src/store.mjs';

// The store's path index must answer as a scan of every note would, however
// a note's path or vault was changed.
describe('the notes by vault and path', () => {
  function setup() {
    const store = createStore();
    const v1 = store.createVault('org', { name: 'One' });
    const v2 = store.createVault('org', { name: 'Two' });
    return { store, v1, v2 };
  }
  const scan = (store, vaultId, relPath) => [...store.notes.values()].find((n) => n.vaultId === vaultId && n.relPath === relPath) ?? null;

  const cases = [
    ['a created note', ({ store, v1 }) => store.createNote(v1, { relPath: 'a.md' })],
    ['the same path in another vault', ({ store, v1, v2 }) => {
      store.createNote(v1, { relPath: 'a.md' });
      store.createNote(v2, { relPath: 'a.md' });
    }],
    ['a note moved by assigning its path', ({ store, v1 }) => {
      store.createNote(v1, { relPath: 'a.md' }).relPath = 'b/a.md';
    }],
    ['a note moved to another vault', ({ store, v1, v2 }) => {
      store.createNote(v1, { relPath: 'a.md' }).vaultId = v2.id;
    }],
    ['a folder moved with its notes', ({ store, v1 }) => {
      const f = store.createFolder(v1, { path: 'in' });
      store.createNote(v1, { relPath: 'in/a.md', folderId: f.id });
      store.moveFolder(f, 'out');
    }],
    ['a deleted note', ({ store, v1 }) => store.deleteNote(store.createNote(v1, { relPath: 'a.md' }))],
    ['a record put back as a copy and then moved', ({ store, v1 }) => {
      const n = store.createNote(v1, { relPath: 'a.md' });
      store.notes.set(n.id, { ...n, relPath: 'c.md' });
      n.relPath = 'stale.md'; // the replaced record no longer counts
      store.notes.get(n.id).relPath = 'd.md';
    }],
    ['a deleted vault', ({ store, v1 }) => {
      store.createNote(v1, { relPath: 'a.md' });
      store.deleteVault(v1.id);
    }],
  ];
  for (const [name, act] of cases) {
    it(`agrees with a scan after ${name}`, () => {
      const t = setup();
      act(t);
      for (const v of [t.v1, t.v2]) {
        for (const p of ['a.md', 'b/a.md', 'in/a.md', 'out/a.md', 'c.md', 'd.md', 'stale.md']) {
          assert.equal(t.store.noteAtPath(v.id, p), scan(t.store, v.id, p), `${v.name}: ${p}`);
        }
        assert.deepEqual(t.store.notesOf(v.id), [...t.store.notes.values()].filter((n) => n.vaultId === v.id), v.name);
      }
    });
  }

  it('refuses a taken path and frees the old one after a move, and keeps the creation order', () => {
    const { store, v1 } = setup();
    const a = store.createNote(v1, { relPath: 'a.md' });
    const b = store.createNote(v1, { relPath: 'b.md' });
    assert.throws(() => store.createNote(v1, { relPath: 'a.md' }), (e) => e.status === 409);
    a.relPath = 'moved.md';
    const again = store.createNote(v1, { relPath: 'a.md' });
    assert.throws(() => store.createNote(v1, { relPath: 'moved.md' }), (e) => e.status === 409);
    assert.deepEqual(store.notesOf(v1.id).map((n) => n.id), [a.id, b.id, again.id]);
    // the record still reads as plain data
    assert.equal(JSON.parse(JSON.stringify(a)).relPath, 'moved.md');
    assert.deepEqual({ ...a }.vaultId, v1.id);
  });
});
