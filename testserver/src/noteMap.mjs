// The notes by document id, with two indexes kept beside them: by vault, and
// by vault and path. A vault of 20,000 notes would otherwise be scanned
// whole for every note created ("is that path taken?") and every listing.
//
// Routes, the server's own tools and tests move notes by assigning
// `note.relPath` (or `note.vaultId`) on the record itself, so a record that
// enters the map has those two fields turned into accessors that re-key the
// indexes; the record still reads, spreads and serialises as plain data.
const pathKey = (vaultId, relPath) => `${vaultId}\n${relPath}`;

export class NoteMap extends Map {
  #byVault = new Map(); // vaultId -> Map(docId -> note), in creation order
  #byPath = new Map(); // pathKey -> Set(docId)

  set(docId, note) {
    if (super.has(docId)) this.#unindex(docId, super.get(docId));
    super.set(docId, note);
    if (note && typeof note === 'object') this.#track(docId, note);
    return this;
  }

  delete(docId) {
    if (!super.has(docId)) return false;
    this.#unindex(docId, super.get(docId));
    return super.delete(docId);
  }

  clear() {
    this.#byVault.clear();
    this.#byPath.clear();
    super.clear();
  }

  // The vault's notes in the order they were created.
  inVault(vaultId) {
    const m = this.#byVault.get(vaultId);
    return m ? [...m.values()] : [];
  }

  // The note at that path of the vault, or null.
  atPath(vaultId, relPath) {
    const ids = this.#byPath.get(pathKey(vaultId, relPath));
    if (!ids) return null;
    for (const id of ids) {
      const n = super.get(id);
      if (n) return n;
    }
    return null;
  }

  #index(docId, note) {
    let v = this.#byVault.get(note.vaultId);
    if (!v) this.#byVault.set(note.vaultId, (v = new Map()));
    v.set(docId, note);
    this.#indexPath(docId, note);
  }

  #unindex(docId, note) {
    if (!note || typeof note !== 'object') return;
    const v = this.#byVault.get(note.vaultId);
    if (v?.get(docId) === note) {
      v.delete(docId);
      if (v.size === 0) this.#byVault.delete(note.vaultId);
    }
    this.#unindexPath(docId, note);
  }

  #indexPath(docId, note) {
    const k = pathKey(note.vaultId, note.relPath);
    let ids = this.#byPath.get(k);
    if (!ids) this.#byPath.set(k, (ids = new Set()));
    ids.add(docId);
  }

  #unindexPath(docId, note) {
    const k = pathKey(note.vaultId, note.relPath);
    const ids = this.#byPath.get(k);
    if (ids) {
      ids.delete(docId);
      if (ids.size === 0) this.#byPath.delete(k);
    }
  }

  #track(docId, note) {
    const fields = { vaultId: note.vaultId, relPath: note.relPath };
    const map = this;
    for (const name of ['vaultId', 'relPath']) {
      Object.defineProperty(note, name, {
        enumerable: true,
        configurable: true,
        get: () => fields[name],
        set(value) {
          if (Map.prototype.get.call(map, docId) !== note) {
            fields[name] = value;
            return;
          }
          // a new path keeps the note's place in its vault's order
          const rekey = name === 'relPath';
          if (rekey) map.#unindexPath(docId, note);
          else map.#unindex(docId, note);
          fields[name] = value;
          if (rekey) map.#indexPath(docId, note);
          else map.#index(docId, note);
        },
      });
    }
    this.#index(docId, note);
  }
}
