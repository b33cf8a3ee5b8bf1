// Google sign-in as the desktop program sees it. The provider is played by a
// page of the double that signs in its configured account at once (or
// refuses, when told to), so a test can stand in for the browser by following
// redirects: sign-in/social → provider page → the server's provider callback →
// the callbackURL (the finish page) → the loopback listener with a one-time
// code, which the program exchanges for a bearer token.
import { HttpError, redirect, sendText } from '../http.mjs';
import { randomToken } from '../crypto.mjs';
import { sessionAnswer } from './accounts.mjs';
import { requireObject } from './util.mjs';

const ATTEMPT_TTL_MS = 10 * 60 * 1000;
const LOOPBACK_HOSTS = new Set(['127.0.0.1', 'localhost', '[::1]']);

function page(title, message) {
  return `<!doctype html><html lang="en"><head><meta charset="utf-8"><title>${title}</title></head><body><h1>${title}</h1><p>${message}</p></body></html>`;
}

// The sign-in attempt under this id, if it has not expired.
function liveAttempt(store, id) {
  const attempt = id ? store.socialAttempts.get(id) : undefined;
  return attempt && attempt.expiresAt > Date.now() ? attempt : undefined;
}

function withParam(url, name, value) {
  return `${url}${url.includes('?') ? '&' : '?'}${name}=${encodeURIComponent(value)}`;
}

export function googleRoutes(r, { store, state }) {
  // The origins under which this server answers (its address, and the same port under "localhost").
  const ownOrigins = (ctx) => {
    const set = new Set([ctx.base, `http://localhost:${ctx.port}`]);
    if (typeof ctx.req.headers.host === 'string') set.add(`http://${ctx.req.headers.host}`);
    return set;
  };

  r.add('POST', '/api/auth/sign-in/social', async (ctx) => {
    const body = requireObject(await ctx.json());
    if (body.provider !== 'google' || !state.google.enabled) throw new HttpError(404, 'Provider not found', 'PROVIDER_NOT_FOUND');
    let callback;
    try {
      callback = new URL(String(body.callbackURL ?? ''), ctx.base);
    } catch {
      throw new HttpError(400, 'Invalid callbackURL', 'INVALID_CALLBACK_URL');
    }
    // Only this server's own pages may be the target, so the flow is no open redirect.
    if (typeof body.callbackURL !== 'string' || !ownOrigins(ctx).has(callback.origin)) {
      throw new HttpError(403, 'Invalid callbackURL', 'INVALID_CALLBACK_URL');
    }
    const id = randomToken(18);
    store.socialAttempts.set(id, { callbackURL: callback.href, expiresAt: Date.now() + ATTEMPT_TTL_MS, providerCode: null });
    const origin = ownOrigins(ctx).has(`http://${ctx.req.headers.host}`) ? `http://${ctx.req.headers.host}` : ctx.base;
    return { url: `${origin}/oauth/google/authorize?attempt=${id}`, redirect: true };
  }, { public: true });

  r.add('GET', '/oauth/google/authorize', async (ctx) => {
    const id = ctx.query.get('attempt');
    const attempt = liveAttempt(store, id);
    if (!attempt) {
      sendText(ctx.res, 400, page('Sign-in failed', 'This sign-in link has expired.'), 'text/html; charset=utf-8');
      return;
    }
    if (state.google.deny) {
      redirect(ctx.res, `/api/auth/callback/google?state=${id}&error=access_denied`);
      return;
    }
    attempt.providerCode = randomToken(18);
    redirect(ctx.res, `/api/auth/callback/google?state=${id}&code=${attempt.providerCode}`);
  }, { public: true });

  r.add('GET', '/api/auth/callback/google', async (ctx) => {
    const id = ctx.query.get('state');
    const attempt = liveAttempt(store, id);
    if (!attempt) {
      sendText(ctx.res, 400, page('Sign-in failed', 'Unknown or expired sign-in attempt.'), 'text/html; charset=utf-8');
      return;
    }
    store.socialAttempts.delete(id);
    const error = ctx.query.get('error');
    const code = ctx.query.get('code');
    if (error || !code || code !== attempt.providerCode) {
      redirect(ctx.res, withParam(attempt.callbackURL, 'error', error || 'invalid_code'));
      return;
    }
    const account = state.google.account;
    let user = store.findUserByEmail(account.email);
    if (!user) user = await store.createUser({ name: account.name, email: account.email, image: account.image ?? null, emailVerified: true });
    const grant = randomToken(24);
    store.socialGrants.set(grant, { userId: user.id, expiresAt: Date.now() + ATTEMPT_TTL_MS });
    redirect(ctx.res, withParam(attempt.callbackURL, 'desktop_grant', grant));
  }, { public: true });

  r.add('GET', '/api/desktop-auth/finish', async (ctx) => {
    const target = ctx.query.get('redirect');
    let url = null;
    try {
      url = target ? new URL(target) : null;
    } catch {
      url = null;
    }
    // Only the program's loopback listener may receive a code.
    if (!url || url.protocol !== 'http:' || !LOOPBACK_HOSTS.has(url.hostname) || !url.port) {
      sendText(ctx.res, 400, page('Sign-in failed', 'The sign-in did not come from the desktop app.'), 'text/html; charset=utf-8');
      return;
    }
    const error = ctx.query.get('error');
    if (error) {
      redirect(ctx.res, withParam(target, 'error', error));
      return;
    }
    const grantId = ctx.query.get('desktop_grant');
    const grant = grantId ? store.socialGrants.get(grantId) : undefined;
    if (grantId) store.socialGrants.delete(grantId);
    if (!grant || grant.expiresAt <= Date.now()) {
      redirect(ctx.res, withParam(target, 'error', 'not_signed_in'));
      return;
    }
    // base64url: needs no escaping, as the listener reads it undecoded.
    redirect(ctx.res, `${target}${target.includes('?') ? '&' : '?'}code=${store.mintDesktopCode(grant.userId)}`);
  }, { public: true });

  r.add('POST', '/api/desktop-auth/exchange', async (ctx) => {
    const body = requireObject(await ctx.json());
    const user = store.redeemDesktopCode(body.code);
    if (!user) throw new HttpError(401, 'Invalid or expired code', 'INVALID_CODE');
    return sessionAnswer(user, store.createSession(user.id).token);
  }, { public: true });
}
