import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { call, useServer } from './helpers.mjs';

// Stands in for the program's loopback listener: records the first request target.
function loopback() {
  const hits = [];
  const server = createServer((req, res) => {
    hits.push(req.url);
    res.end('ok');
  });
  return {
    hits,
    start: () => new Promise((r) => server.listen(0, '127.0.0.1', () => r(server.address().port))),
    stop: () => new Promise((r) => server.close(r)),
  };
}

// Follows redirects the way the browser would, returning the addresses visited.
async function browse(url, limit = 10) {
  const visited = [url];
  for (let i = 0; i < limit; i++) {
    const res = await fetch(url, { redirect: 'manual' });
    await res.arrayBuffer();
    const location = res.headers.get('location');
    if (res.status < 300 || res.status >= 400 || !location) return { visited, status: res.status };
    url = new URL(location, url).href;
    visited.push(url);
  }
  throw new Error('too many redirects');
}

describe('Google sign-in through the desktop loopback', () => {
  const srv = useServer({ googleAccount: { email: 'gina@example.test', name: 'Gina' } });
  const lb = loopback();
  let port;
  before(async () => {
    port = await lb.start();
  });
  after(() => lb.stop());

  const state = '0d5c9b2e-1f4a-4c1b-9a77-3b1f2f8d6e11';
  const loopbackAddress = () => `http://127.0.0.1:${port}/cb?state=${encodeURIComponent(state)}`;
  const callbackURL = () => `${srv.current.url}/api/desktop-auth/finish?redirect=${encodeURIComponent(loopbackAddress())}`;

  it('goes from the social sign-in answer through the callbackURL to the loopback with a one-time code', async () => {
    const base = srv.current.url;
    const social = await call(base, 'POST', '/api/auth/sign-in/social', { body: { provider: 'google', callbackURL: callbackURL() } });
    assert.equal(social.status, 200);
    const { visited } = await browse(social.data.url);
    assert.ok(visited.some((u) => u.startsWith(`${base}/api/desktop-auth/finish?`)), 'passes the callbackURL');
    const arrival = lb.hits.at(-1);
    const m = /^\/cb\?state=([^&]+)&code=([^&]+)$/.exec(arrival);
    assert.ok(m, arrival);
    assert.equal(m[1], state);
    assert.match(m[2], /^[A-Za-z0-9_-]{20,}$/, 'URL-safe, as the listener does not decode it');

    const ex = await call(base, 'POST', '/api/desktop-auth/exchange', { body: { code: m[2] } });
    assert.equal(ex.status, 200);
    assert.equal(ex.data.user.email, 'gina@example.test');
    assert.equal(ex.headers.get('set-auth-token'), ex.data.token);
    assert.equal((await call(base, 'GET', '/api/auth/get-session', { token: ex.data.token })).data.user.name, 'Gina');
    const again = await call(base, 'POST', '/api/desktop-auth/exchange', { body: { code: m[2] } });
    assert.equal(again.status, 401);

    // A second sign-in finds the same account.
    const second = await call(base, 'POST', '/api/auth/sign-in/social', { body: { provider: 'google', callbackURL: callbackURL() } });
    await browse(second.data.url);
    const code2 = /code=([^&]+)$/.exec(lb.hits.at(-1))[1];
    const ex2 = await call(base, 'POST', '/api/desktop-auth/exchange', { body: { code: code2 } });
    assert.equal(ex2.data.user.id, ex.data.user.id);
  });

  it('sends the provider\'s refusal on to the loopback as an error', async () => {
    srv.current.state.google.deny = true;
    try {
      const social = await call(srv.current.url, 'POST', '/api/auth/sign-in/social', { body: { provider: 'google', callbackURL: callbackURL() } });
      await browse(social.data.url);
      assert.equal(lb.hits.at(-1), `/cb?state=${state}&error=access_denied`);
    } finally {
      srv.current.state.google.deny = false;
    }
  });

  it('refuses foreign callback and loopback addresses, other providers, and Google when it is off', async () => {
    const base = srv.current.url;
    const foreign = await call(base, 'POST', '/api/auth/sign-in/social', { body: { provider: 'google', callbackURL: 'https://evil.example/steal' } });
    assert.equal(foreign.status, 403);
    assert.equal((await call(base, 'POST', '/api/auth/sign-in/social', { body: { provider: 'github', callbackURL: callbackURL() } })).status, 404);
    for (const redirect of ['https://evil.example/cb', 'http://10.0.0.5:8080/cb', 'http://127.0.0.1/cb', 'not a url']) {
      const r = await fetch(`${base}/api/desktop-auth/finish?redirect=${encodeURIComponent(redirect)}&desktop_grant=x`, { redirect: 'manual' });
      assert.equal(r.status, 400, redirect);
    }
    // Straight to the finish page without signing in: no code.
    await browse(callbackURL());
    assert.equal(lb.hits.at(-1), `/cb?state=${state}&error=not_signed_in`);
    srv.current.state.google.enabled = false;
    try {
      assert.equal((await call(base, 'POST', '/api/auth/sign-in/social', { body: { provider: 'google', callbackURL: callbackURL() } })).status, 404);
    } finally {
      srv.current.state.google.enabled = true;
    }
  });
});
