import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { call, newAccount, useServer } from './helpers.mjs';

describe('accounts and sessions', () => {
  const srv = useServer();

  it('signs up, signs in with the header token and reads the session with it', async () => {
    const base = srv.current.url;
    const email = 'ada@example.test';
    const up = await call(base, 'POST', '/api/auth/sign-up/email', { body: { name: 'Ada', email, password: 'longenough1' } });
    assert.equal(up.status, 200);
    assert.equal(up.headers.get('set-auth-token'), up.data.token);
    assert.equal(up.data.user.email, email);
    assert.equal(up.data.user.passwordHash, undefined);

    const wrong = await call(base, 'POST', '/api/auth/sign-in/email', { body: { email, password: 'longenough2' } });
    assert.equal(wrong.status, 401);
    assert.match(wrong.data.message, /invalid email or password/i);

    const inn = await call(base, 'POST', '/api/auth/sign-in/email', { body: { email: 'ADA@example.test', password: 'longenough1' } });
    assert.equal(inn.status, 200);
    const token = inn.headers.get('set-auth-token');
    assert.ok(token && token !== up.data.token);
    assert.match(token, /^[A-Za-z0-9_-]{32,}$/);

    const session = await call(base, 'GET', '/api/auth/get-session', { token });
    assert.equal(session.status, 200);
    assert.equal(session.data.user.id, up.data.user.id);
    assert.equal(session.data.session.activeOrganizationId, null);
  });

  it('keeps no password in the clear', async () => {
    const a = await newAccount(srv.current);
    const stored = srv.current.state.users.get(a.user.id).passwordHash;
    assert.ok(stored.startsWith('scrypt$'));
    assert.ok(!stored.includes(a.password));
  });

  it('refuses bad sign-ups with a message', async () => {
    const base = srv.current.url;
    const taken = await newAccount(srv.current);
    const cases = [
      [{ name: 'X', email: 'x@example.test', password: 'short' }, 400, /password too short/i],
      [{ name: 'X', email: 'not-an-email', password: 'longenough1' }, 400, /invalid email/i],
      [{ name: '', email: 'y@example.test', password: 'longenough1' }, 400, /name/i],
      [{ name: 'X', email: taken.email, password: 'longenough1' }, 422, /already exists/i],
    ];
    for (const [body, status, message] of cases) {
      const r = await call(base, 'POST', '/api/auth/sign-up/email', { body });
      assert.equal(r.status, status, JSON.stringify(body));
      assert.match(r.data.message, message);
    }
    const notJson = await call(base, 'POST', '/api/auth/sign-up/email', { raw: '{', headers: { 'Content-Type': 'application/json' } });
    assert.equal(notJson.status, 400);
  });

  it('signing out ends only that session', async () => {
    const base = srv.current.url;
    const a = await newAccount(srv.current);
    const second = await call(base, 'POST', '/api/auth/sign-in/email', { body: { email: a.email, password: a.password } });
    assert.equal((await call(base, 'POST', '/api/auth/sign-out', { token: a.token, body: {} })).status, 200);
    assert.equal((await call(base, 'GET', '/api/auth/get-session', { token: a.token })).status, 401);
    assert.equal((await call(base, 'GET', '/api/auth/get-session', { token: second.data.token })).status, 200);
  });

  it('updates the profile and refuses an empty name', async () => {
    const base = srv.current.url;
    const a = await newAccount(srv.current);
    assert.equal((await call(base, 'POST', '/api/auth/update-user', { token: a.token, body: { name: 'Renamed', image: null } })).status, 200);
    assert.equal((await call(base, 'POST', '/api/auth/update-user', { token: a.token, body: { name: '  ' } })).status, 400);
    const s = await call(base, 'GET', '/api/auth/get-session', { token: a.token });
    assert.equal(s.data.user.name, 'Renamed');
  });

  it('answers the sign-in methods without a token, switchable', async () => {
    const base = srv.current.url;
    assert.deepEqual((await call(base, 'GET', '/api/auth-methods')).data, { emailPassword: true, google: true });
    srv.current.state.google.enabled = false;
    try {
      assert.deepEqual((await call(base, 'GET', '/api/auth-methods')).data, { emailPassword: true, google: false });
    } finally {
      srv.current.state.google.enabled = true;
    }
  });

  it('checks the bearer token on every route that is not public', async () => {
    const base = srv.current.url;
    const routes = [
      ['GET', '/api/auth/get-session'], ['POST', '/api/auth/sign-out'], ['POST', '/api/auth/update-user'],
      ['GET', '/api/auth/organization/list'], ['POST', '/api/auth/organization/create'], ['GET', '/api/orgs/join-code'],
      ['GET', '/api/vaults'], ['GET', '/api/folders?vaultId=x'], ['GET', '/api/notes?vaultId=x'], ['DELETE', '/api/orgs/x'],
    ];
    for (const [method, path] of routes) {
      for (const token of [undefined, 'not-a-session']) {
        const r = await call(base, method, path, { token, body: method === 'GET' ? undefined : {} });
        assert.equal(r.status, 401, `${method} ${path} with ${token}`);
      }
    }
  });
});
