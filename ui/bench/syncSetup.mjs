// What every part of the sync benchmark shares: a team on the team-server
// double (two members of one organisation, signed in by sessions made on the
// double), the program's page prepared for a member, and the page's helpers.
export const SB = "window.__corvelleSyncBench";
export const SYNC = "window.__CORVELLE_AUTOMATION__.sync";
// How long a step may take to come about before the run gives up on it. These
// waits are not measured: CI is a machine of two cores running two programs,
// their web views and the double, where a bound note can take many seconds.
export const PATIENCE_MS = 60000;

// Two members who may both edit every note of the team's vaults: the owner
// and an admin (no vault share is needed for either).
export async function seedTeam(state) {
  const ada = await state.createUser({ name: "Ada Bench", email: "ada@bench.test" });
  const bo = await state.createUser({ name: "Bo Bench", email: "bo@bench.test" });
  const org = state.createOrganization(ada.id, { name: "Bench", slug: "bench" });
  state.addMember(org.id, bo.id, "admin");
  return {
    org,
    members: [
      { user: ada, token: state.createSession(ada.id).token },
      { user: bo, token: state.createSession(bo.id).token },
    ],
  };
}

// Server notes at the given paths in a new vault, with their texts.
export async function seedVault(state, org, name, notes) {
  const vault = state.createVault(org.id, { name });
  const docs = notes.map(({ path, text }) => ({ docId: state.createNote(vault, { relPath: path }).docId, path, text }));
  // a few at a time: the double opens a live document for each
  for (let i = 0; i < docs.length; i += 50) {
    await Promise.all(docs.slice(i, i + 50).map((x) => (x.text ? state.setNoteText(x.docId, x.text) : null)));
  }
  return { vault, docs };
}

// The page signed in to the double as `member` with the bench script in it,
// once the sync automation handles are there.
export async function preparePage(d, { url, member, pageScript, waitFor }) {
  await d.exec(`${pageScript}\nreturn true;`);
  await d.exec(
    `const api = window.__CORVELLE_AUTOMATION__.authSession.api;
     api.setBaseUrl(arguments[0]);
     api.setToken(arguments[1]);
     return true;`,
    url,
    member.token,
  );
  await waitFor(() => d.exec(`return !!${SYNC};`), PATIENCE_MS, "the sync automation handles");
}

export const openVault = (d, path) =>
  d.execAsync(
    `const store = window.__CORVELLE_AUTOMATION__.store;
     await store.getState().openLocalVault(args[0]);
     return store.getState().vault.epoch;`,
    path,
  );

export const openNote = (d, path) => d.execAsync(`await window.__CORVELLE_AUTOMATION__.store.getState().openNoteByPath(args[0]); return true;`, path);

export const noteSyncState = (d) => d.execAsync(`return await ${SYNC}.noteSyncState();`);
export const vaultSyncState = (d) => d.execAsync(`return await ${SYNC}.vaultSyncState();`);
export const editorText = (d) => d.exec(`return ${SB}.editorText();`);

// Types `text` as keys into the open editor, or the editor `selector` finds (real input events).
export async function typeKeys(d, text, selector = ".editor-host .cm-content") {
  const el = await d.find(selector);
  await d.request("POST", d.s(`/element/${el}/value`), { text });
}

// The note open in the editor, bound to its server document and in step.
export async function bindOpenNote(d, { vaultId, doc, waitFor }) {
  await openNote(d, doc.path);
  await d.execAsync(`return await ${SYNC}.bindNote(args[0]);`, { vaultId, docId: doc.docId, path: doc.path });
  return waitFor(
    async () => {
      const s = await noteSyncState(d);
      return s && s.status === "synced" && s.isSynced && !s.pending ? s : null;
    },
    PATIENCE_MS,
    `${doc.path} in step with the server`,
  );
}

export const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  const m = s.length >> 1;
  return s.length % 2 ? s[m] : (s[m - 1] + s[m]) / 2;
};
