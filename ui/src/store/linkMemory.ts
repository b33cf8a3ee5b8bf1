// One-shot values kept outside the store: the shared-note link waiting for
// a sign-in or a folder, the organisation the next landing should take, and
// whether a join with a code is under way.
let pendingLink: string | null = null;
let requestedOrgId: string | null = null;
let joiningWithCode = false;

export const setPendingNoteLink = (url: string) => void (pendingLink = url);
export const peekPendingNoteLink = () => pendingLink;
export const hasPendingNoteLink = () => pendingLink !== null;
export const clearPendingNoteLink = () => void (pendingLink = null);
// Hands the link out once, so it opens at most once however many flows ask.
export function takePendingNoteLink(): string | null {
  const link = pendingLink;
  pendingLink = null;
  return link;
}

export const setRequestedOrgId = (orgId: string | null) => void (requestedOrgId = orgId);
export function takeRequestedOrgId(): string | null {
  const id = requestedOrgId;
  requestedOrgId = null;
  return id;
}

export const setJoiningWithCode = (on: boolean) => void (joiningWithCode = on);
export const isJoiningWithCode = () => joiningWithCode;
