// Public links: a note published read-only to anyone who has the link.
import { HttpError, sendText } from '../http.mjs';
import { fileResource, isTeamDenied } from '../access.mjs';
import { randomToken } from '../crypto.mjs';
import { editableNote, readableNote } from './vaults.mjs';

export function publicLinkRoutes(r, { store, docs }) {
  r.add('POST', '/api/notes/:docId/public-link', async (ctx) => {
    const { note } = editableNote(store, ctx.params.docId, ctx.user.id);
    // A private note stays private: publishing it takes lifting that first.
    if (isTeamDenied(store, fileResource(store, note))) throw new HttpError(403, "A private note can't be published", 'note_private');
    const existing = store.publicLinks.get(note.id);
    if (existing) return existing;
    const token = randomToken(24);
    const link = { docId: note.id, token, url: `${ctx.base}/p/${token}`, createdAt: new Date().toISOString(), createdBy: ctx.user.id };
    store.publicLinks.set(note.id, link);
    return link;
  });

  r.add('GET', '/api/notes/:docId/public-link', async (ctx) => {
    const { note } = readableNote(store, ctx.params.docId, ctx.user.id);
    return { link: store.publicLinks.get(note.id) ?? null };
  });

  r.add('DELETE', '/api/notes/:docId/public-link', async (ctx) => {
    const { note } = editableNote(store, ctx.params.docId, ctx.user.id);
    store.publicLinks.delete(note.id);
    return { success: true };
  });

  // The published page: the note's markdown as plain text.
  r.add('GET', '/p/:token', async (ctx) => {
    const link = [...store.publicLinks.values()].find((l) => l.token === ctx.params.token);
    if (!link || !store.notes.has(link.docId)) {
      sendText(ctx.res, 404, 'This link no longer works.\n');
      return;
    }
    sendText(ctx.res, 200, docs.readText(link.docId), 'text/markdown; charset=utf-8');
  }, { public: true });
}
