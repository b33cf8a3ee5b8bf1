// E-mail accounts, bearer sessions and the profile.
import { HttpError, reply } from '../http.mjs';
import { publicUser } from '../store.mjs';
import { requireObject } from './util.mjs';

export function sessionAnswer(user, token) {
  return reply(200, { token, user: publicUser(user) }, { 'set-auth-token': token });
}

export function accountRoutes(r, { store, state }) {
  r.add('POST', '/api/auth/sign-up/email', async (ctx) => {
    const body = requireObject(await ctx.json());
    if (!state.authMethods.emailPassword) throw new HttpError(400, 'Email and password sign-up is not enabled', 'EMAIL_PASSWORD_DISABLED');
    if (typeof body.password !== 'string') throw new HttpError(400, 'Password is required', 'INVALID_PASSWORD');
    const user = await store.createUser({ name: body.name, email: body.email, password: body.password, image: typeof body.image === 'string' ? body.image : null });
    return sessionAnswer(user, store.createSession(user.id).token);
  }, { public: true });

  r.add('POST', '/api/auth/sign-in/email', async (ctx) => {
    const body = requireObject(await ctx.json());
    if (!state.authMethods.emailPassword) throw new HttpError(400, 'Email and password sign-in is not enabled', 'EMAIL_PASSWORD_DISABLED');
    const user = await store.checkPassword(body.email, body.password);
    return sessionAnswer(user, store.createSession(user.id).token);
  }, { public: true });

  r.add('POST', '/api/auth/sign-out', async (ctx) => {
    store.endSession(ctx.token);
    return { success: true };
  });

  r.add('GET', '/api/auth/get-session', async (ctx) => {
    const { session, user } = ctx;
    return {
      session: { id: session.id, userId: session.userId, activeOrganizationId: session.activeOrganizationId, createdAt: session.createdAt, expiresAt: session.expiresAt },
      user: publicUser(user),
    };
  });

  r.add('POST', '/api/auth/update-user', async (ctx) => {
    const body = requireObject(await ctx.json());
    const user = ctx.user;
    if (body.name !== undefined) {
      if (typeof body.name !== 'string' || body.name.trim() === '') throw new HttpError(400, 'Name must not be empty', 'INVALID_NAME');
      user.name = body.name.trim();
    }
    if (body.image !== undefined) {
      if (body.image !== null && (typeof body.image !== 'string' || body.image.length > 4096)) throw new HttpError(400, 'Invalid image', 'INVALID_IMAGE');
      user.image = body.image;
    }
    user.updatedAt = new Date().toISOString();
    return { status: true };
  });

  r.add('GET', '/api/auth-methods', async () => ({
    emailPassword: state.authMethods.emailPassword,
    google: state.google.enabled,
  }), { public: true });
}
