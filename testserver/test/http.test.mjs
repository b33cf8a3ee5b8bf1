import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { request } from 'node:http';
import { startTestServer, APP_ORIGIN } from '../index.mjs';
import { call, newAccount, useServer } from './helpers.mjs';

describe('CORS for the app origin', () => {
  const srv = useServer();

  it('answers a preflight for the client headers and exposes the token header', async () => {
    const base = srv.current.url;
    const pre = await fetch(`${base}/api/auth/sign-in/email`, {
      method: 'OPTIONS',
      headers: { Origin: APP_ORIGIN, 'Access-Control-Request-Method': 'POST', 'Access-Control-Request-Headers': 'authorization,content-type,x-quorin-origin,x-rel-path,x-file-name' },
    });
    assert.equal(pre.status, 204);
    assert.equal(pre.headers.get('access-control-allow-origin'), APP_ORIGIN);
    const allowed = pre.headers.get('access-control-allow-headers').toLowerCase().split(/,\s*/);
    for (const h of ['authorization', 'content-type', 'x-quorin-origin', 'x-rel-path', 'x-file-name']) assert.ok(allowed.includes(h), h);
    assert.match(pre.headers.get('access-control-allow-methods'), /PATCH/);
    assert.match(pre.headers.get('access-control-allow-methods'), /DELETE/);

    const a = await newAccount(srv.current);
    const inn = await fetch(`${base}/api/auth/sign-in/email`, {
      method: 'POST', headers: { Origin: APP_ORIGIN, 'Content-Type': 'application/json' }, body: JSON.stringify({ email: a.email, password: a.password }),
    });
    assert.equal(inn.headers.get('access-control-allow-origin'), APP_ORIGIN);
    assert.equal(inn.headers.get('access-control-expose-headers'), 'set-auth-token');
    // Failures carry the headers too, so the page can read their status.
    const denied = await fetch(`${base}/api/vaults`, { headers: { Origin: APP_ORIGIN } });
    assert.equal(denied.status, 401);
    assert.equal(denied.headers.get('access-control-allow-origin'), APP_ORIGIN);
  });

  it('grants no other origin', async () => {
    const base = srv.current.url;
    const pre = await fetch(`${base}/api/vaults`, { method: 'OPTIONS', headers: { Origin: 'https://evil.example', 'Access-Control-Request-Method': 'GET' } });
    assert.equal(pre.status, 403);
    assert.equal(pre.headers.get('access-control-allow-origin'), null);
    const get = await fetch(`${base}/api/auth-methods`, { headers: { Origin: 'https://evil.example' } });
    assert.equal(get.headers.get('access-control-allow-origin'), null);
    const own = await fetch(`${base}/api/auth-methods`, { headers: { Origin: base } });
    assert.equal(own.headers.get('access-control-allow-origin'), base);
  });
});

describe('health endpoints', () => {
  const srv = useServer({ version: '1.2.3', migrations: 7 });

  it('answers healthy by default, with the server info on /health/deep', async () => {
    const base = srv.current.url;
    const deep = await call(base, 'GET', '/health/deep');
    assert.deepEqual(deep.data, { ok: true, reason: null, version: '1.2.3', migrations: 7, betterAuthUrl: base });
    assert.deepEqual((await call(base, 'GET', '/health')).data, { ok: true });
  });

  it('switches to each answer the probe tells apart', async () => {
    const base = srv.current.url;
    const cases = [
      ['misconfigured', 503, { ok: false }, 200, { ok: true }],
      ['deepMissing', 404, undefined, 200, { ok: true }],
      ['deepNotJson', 200, '<html>hello</html>', 200, { ok: true }],
      ['plainNotOk', 404, undefined, 200, { ok: false }],
      ['plainUnauthorized', 404, undefined, 401, undefined],
    ];
    try {
      for (const [preset, deepStatus, deepBody, plainStatus, plainBody] of cases) {
        srv.current.state.setHealth(preset);
        const deep = await call(base, 'GET', '/health/deep');
        const plain = await call(base, 'GET', '/health');
        assert.equal(deep.status, deepStatus, preset);
        if (typeof deepBody === 'string') assert.equal(deep.data, deepBody);
        else if (deepBody) assert.equal(deep.data.ok, deepBody.ok);
        assert.equal(plain.status, plainStatus, preset);
        if (plainBody) assert.deepEqual(plain.data, plainBody);
      }
      srv.current.state.setHealth({ deep: { status: 503, body: { ok: false, reason: 'database migrations pending' } } });
      assert.equal((await call(base, 'GET', '/health/deep')).data.reason, 'database migrations pending');

      // A head in time and a body that stalls.
      srv.current.state.setHealth({ plain: { status: 200, body: { ok: true }, stallBodyMs: 400 } });
      const t0 = Date.now();
      const res = await fetch(`${base}/health`);
      assert.equal(res.status, 200);
      const headAt = Date.now() - t0;
      assert.deepEqual(await res.json(), { ok: true });
      assert.ok(headAt < 300 && Date.now() - t0 >= 380, `head after ${headAt} ms, body after ${Date.now() - t0} ms`);
    } finally {
      srv.current.state.setHealth('ok');
    }
  });
});

describe('fault switches', () => {
  const srv = useServer();

  it('answers a chosen status on a route, a limited number of times', async () => {
    const base = srv.current.url;
    const a = await newAccount(srv.current);
    for (const status of [401, 403, 500, 502, 503]) {
      const id = srv.current.faults.status('/api/vaults', status, { times: 1 });
      assert.equal((await call(base, 'GET', '/api/vaults', { token: a.token })).status, status);
      assert.equal((await call(base, 'GET', '/api/vaults', { token: a.token })).status, 200);
      srv.current.faults.remove(id);
    }
    srv.current.faults.add({ path: '/api/notes/*', method: 'DELETE', status: 500 });
    assert.equal((await call(base, 'DELETE', '/api/notes/x', { token: a.token })).status, 500);
    assert.equal((await call(base, 'GET', '/api/notes/x/versions', { token: a.token })).status, 404);
    srv.current.faults.clear();
  });

  it('narrows a rule to one user, leaving the others and the signed-out alone', async () => {
    const base = srv.current.url;
    const [a, b] = [await newAccount(srv.current), await newAccount(srv.current)];
    srv.current.faults.status('*', 503, { userId: a.user.id });
    assert.equal((await call(base, 'GET', '/api/vaults', { token: a.token })).status, 503);
    assert.equal((await call(base, 'GET', '/api/vaults', { token: b.token })).status, 200);
    assert.equal((await call(base, 'GET', '/health')).status, 200);
    srv.current.faults.clear();
    assert.equal((await call(base, 'GET', '/api/vaults', { token: a.token })).status, 200);
  });

  it('delays an answer and drops a connection', async () => {
    const base = srv.current.url;
    srv.current.faults.delay('/health', 300, { times: 1 });
    const t0 = Date.now();
    assert.equal((await call(base, 'GET', '/health')).status, 200);
    assert.ok(Date.now() - t0 >= 280);
    srv.current.faults.drop('/health', { times: 1 });
    await assert.rejects(fetch(`${base}/health`));
    assert.equal((await call(base, 'GET', '/health')).status, 200);
  });

  it('refuses or drops a socket upgrade', async () => {
    const base = srv.current.url;
    srv.current.faults.status('/sync', 403, { times: 1 });
    const status = await new Promise((resolve, reject) => {
      const req = request(`${base}/sync`, { headers: { Connection: 'Upgrade', Upgrade: 'websocket', 'Sec-WebSocket-Version': '13', 'Sec-WebSocket-Key': 'dGhlIHNhbXBsZSBub25jZQ==' } });
      req.on('response', (res) => resolve(res.statusCode));
      req.on('upgrade', () => resolve(101));
      req.on('error', reject);
      req.end();
    });
    assert.equal(status, 403);
  });
});

describe('start and stop', () => {
  it('listens on 127.0.0.1 on a free port, and stop() closes open connections', async () => {
    const a = await startTestServer();
    const b = await startTestServer();
    assert.match(a.url, /^http:\/\/127\.0\.0\.1:\d+$/);
    assert.notEqual(a.port, b.port);
    a.faults.delay('/health', 60_000);
    const pending = fetch(`${a.url}/health`).catch((e) => e);
    await new Promise((r) => setTimeout(r, 50));
    const t0 = Date.now();
    await a.stop();
    await b.stop();
    assert.ok(Date.now() - t0 < 2000);
    assert.ok((await pending) instanceof Error);
    await assert.rejects(fetch(`${a.url}/health`));
  });
});
