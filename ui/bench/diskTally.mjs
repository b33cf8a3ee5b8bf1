// What the disk fault run expects of the two disks and the server, and how
// far what they hold is from it. Pure: the run reads the copies and keeps the
// expectation; this only compares.
//
// Every note carries marker lines ("mk-<situation>-…~"), one per writer per
// edit; the closing "~" keeps a marker whole when a merge runs two lines together. A copy is a Map of vault path to bytes (notes and attachments, the
// program's own folders left out) with the folders it holds beside it.
//
//   lost           a marker the expectation puts at a path that a copy lacks
//                  there (a note without markers counts once, as the note)
//   doubled        a marker twice in one copy (a note at two paths is its
//                  identity marker twice), or a folder moved away still there
//   divergent      a path whose bytes differ between the copies, or that one
//                  copy lacks, or that should not be there, or whose bytes
//                  differ from the only text its writers can have left
//   wrongful trash a trash entry that no delete made
export const MARKER = "mk-";
const MARKERS_IN = /mk-[^\s~]+~/g;
const NOTE_FILE = /\.(md|txt|canvas)$/;

export function createExpectation(situations) {
  const notes = new Map();
  const attachments = new Map();
  const gone = new Map();
  const staleFolders = new Map();
  const deleted = new Set();
  const counters = new Map();
  const situationOf = (pathOrMarker) => {
    const s = pathOrMarker.startsWith(MARKER) ? pathOrMarker.slice(MARKER.length) : pathOrMarker;
    if (s.startsWith("attachments/")) return "attachments";
    return situations.find((name) => s.startsWith(name)) ?? "bulk";
  };
  const fresh = (situation, what) => {
    const key = `${situation}-${what}`;
    const n = (counters.get(key) ?? 0) + 1;
    counters.set(key, n);
    return `${MARKER}${key}-${n}~`;
  };
  const leave = (path, situation) => gone.set(path, situation);
  const x = {
    notes,
    attachments,
    deleted,
    situationOf,
    // A new note's text: a title and its identity marker.
    addNote(key, path, situation = situationOf(path)) {
      const id = fresh(situation, `${key}-id`);
      const text = `# ${key}\n\n${id}\n`;
      notes.set(key, { key, path, situation, markers: [id], exact: text });
      gone.delete(path);
      return text;
    },
    // An edit by `writer` on a copy that read `before`: the text it writes.
    // The only text the note can end with is known while every writer has
    // seen every earlier marker; once two wrote without seeing each other it
    // is the merge's, and only the markers are checked.
    append(key, writer, before) {
      const note = notes.get(key);
      const marker = fresh(note.situation, `${key}-${writer}`);
      const base = before.endsWith("\n") || before === "" ? before : `${before}\n`;
      const text = `${base}${marker}\n`;
      const sawAll = note.markers.every((m) => before.includes(m));
      note.markers.push(marker);
      note.exact = sawAll && note.exact !== null ? text : null;
      return text;
    },
    // A marker typed into a note's editor: only its presence is known.
    typed(key, writer) {
      const note = notes.get(key);
      const marker = fresh(note.situation, `${key}-${writer}`);
      note.markers.push(marker);
      note.exact = null;
      return marker;
    },
    emptied(key) {
      const note = notes.get(key);
      note.markers = [];
      note.exact = "";
    },
    moved(key, to) {
      const note = notes.get(key);
      leave(note.path, note.situation);
      note.path = to;
      gone.delete(to);
    },
    movedFolder(from, to) {
      for (const note of notes.values()) {
        if (note.path?.startsWith(`${from}/`)) x.moved(note.key, to + note.path.slice(from.length));
      }
      staleFolders.set(from, situationOf(from));
    },
    removed(key) {
      const note = notes.get(key);
      leave(note.path, note.situation);
      deleted.add(note.path);
      note.path = null;
    },
    attachment(path, bytes) {
      attachments.set(path, bytes);
    },
    markerCount() {
      let n = attachments.size;
      for (const note of notes.values()) n += note.markers.length;
      return n;
    },
    gone,
    staleFolders,
  };
  return x;
}

const markersIn = (text) => text.match(MARKERS_IN) ?? [];

const same = (a, b) => a !== undefined && b !== undefined && Buffer.compare(a, b) === 0;

// copies: {name: {files: Map<path, Buffer>, folders: Set<path>, trash?: string[]}}
// Returns per situation the faults found, each a line saying where.
export function tallyDisks(expect, copies) {
  const found = new Map();
  const add = (situation, kind, line) => {
    if (!found.has(situation)) found.set(situation, { lost: [], doubled: [], divergent: [], wrongfulTrash: [] });
    found.get(situation)[kind].push(line);
  };
  const names = Object.keys(copies);

  for (const note of expect.notes.values()) {
    if (note.path === null) continue;
    const texts = names.map((n) => copies[n].files.get(note.path)?.toString("utf8"));
    if (!note.markers.length) {
      const missing = names.filter((n, i) => texts[i] === undefined);
      if (missing.length) add(note.situation, "lost", `${note.path} missing from ${missing.join(", ")}`);
    }
    for (const marker of note.markers) {
      const missing = names.filter((n, i) => !texts[i]?.includes(marker));
      if (missing.length) add(note.situation, "lost", `${marker} not in ${note.path} on ${missing.join(", ")}`);
    }
  }
  for (const [path, bytes] of expect.attachments) {
    const missing = names.filter((n) => !copies[n].files.has(path));
    if (missing.length) add("attachments", "lost", `${path} missing from ${missing.join(", ")}`);
    void bytes;
  }

  for (const n of names) {
    const seen = new Map();
    for (const [path, bytes] of copies[n].files) {
      if (!NOTE_FILE.test(path)) continue;
      for (const m of markersIn(bytes.toString("utf8"))) seen.set(m, [...(seen.get(m) ?? []), path]);
    }
    for (const [m, paths] of seen) if (paths.length > 1) add(expect.situationOf(m), "doubled", `${m} ${paths.length} times on ${n} (${paths.join(", ")})`);
    for (const [folder, situation] of expect.staleFolders) {
      if (copies[n].folders.has(folder)) add(situation, "doubled", `the folder ${folder} moved away, still on ${n}`);
    }
  }

  const expected = new Map();
  for (const note of expect.notes.values()) if (note.path !== null) expected.set(note.path, note);
  const paths = new Set(names.flatMap((n) => [...copies[n].files.keys()]));
  for (const path of paths) {
    const situation = expect.situationOf(path);
    const held = names.map((n) => copies[n].files.get(path));
    const lacking = names.filter((n, i) => held[i] === undefined);
    const note = expected.get(path);
    if (!note && !expect.attachments.has(path)) {
      add(situation, "divergent", `${path} on ${names.filter((n, i) => held[i] !== undefined).join(", ")}, where nothing should be`);
    } else if (lacking.length) {
      add(situation, "divergent", `${path} missing from ${lacking.join(", ")}`);
    } else if (!held.every((b) => same(b, held[0]))) {
      add(situation, "divergent", `${path} differs: ${names.map((n, i) => `${n} ${JSON.stringify(held[i].toString("utf8").slice(0, 120))}`).join(" / ")}`);
    } else if (note?.exact != null && held[0].toString("utf8") !== note.exact) {
      add(situation, "divergent", `${path} holds ${JSON.stringify(held[0].toString("utf8").slice(0, 120))}, not what was written (${JSON.stringify(note.exact.slice(0, 120))})`);
    } else if (expect.attachments.has(path) && !same(held[0], expect.attachments.get(path))) {
      add(situation, "divergent", `${path} holds bytes other than the last written`);
    }
  }

  for (const n of names) {
    for (const entry of copies[n].trash ?? []) {
      const rightful = [...expect.deleted].some((p) => entry === p || entry.endsWith(`/${p}`));
      if (!rightful) add(expect.situationOf(entry.split("/").slice(1).join("/") || entry), "wrongfulTrash", `${entry} in ${n}'s trash`);
    }
  }

  const totals = { lost: 0, doubled: 0, divergent: 0, wrongfulTrash: 0 };
  for (const f of found.values()) for (const k of Object.keys(totals)) totals[k] += f[k].length;
  return { bySituation: found, totals };
}
