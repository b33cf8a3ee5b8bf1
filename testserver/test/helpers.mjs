// Shared fixtures of the double's own tests: a started server per suite and a
// small fetch wrapper that speaks its API.
import { after, before } from 'node:test';
import { startTestServer } from '../index.mjs';

// Starts one server for the enclosing suite; `srv.current` is set in `before`.
export function useServer(options) {
  const srv = { current: null };
  before(async () => {
    srv.current = await startTestServer(options);
  });
  after(async () => {
    await srv.current?.stop();
  });
  return srv;
}

export async function call(base, method, path, { token, body, headers = {}, raw } = {}) {
  const h = { Accept: 'application/json', ...headers };
  if (token) h.Authorization = `Bearer ${token}`;
  let payload;
  if (raw !== undefined) payload = raw;
  else if (body !== undefined) {
    h['Content-Type'] = 'application/json';
    payload = JSON.stringify(body);
  }
  const res = await fetch(base + path, { method, headers: h, body: payload, redirect: 'manual' });
  const text = await res.text();
  let data;
  try {
    data = text === '' ? undefined : JSON.parse(text);
  } catch {
    data = text;
  }
  return { status: res.status, data, headers: res.headers };
}

let counter = 0;

// A new account with a session: {token, user, email, password}.
export async function newAccount(server, name = 'Tess') {
  counter += 1;
  const email = `${name.toLowerCase()}.${counter}.${process.pid}@example.test`;
  const password = 'correct horse battery';
  const r = await call(server.url, 'POST', '/api/auth/sign-up/email', { body: { name, email, password } });
  if (r.status !== 200) throw new Error(`sign-up failed: ${r.status} ${JSON.stringify(r.data)}`);
  return { token: r.data.token, user: r.data.user, email, password };
}

// An organisation owned by `owner`, active in the owner's session, with a server vault.
export async function newOrgWithVault(server, owner, name = 'Team') {
  counter += 1;
  const org = await call(server.url, 'POST', '/api/auth/organization/create', { token: owner.token, body: { name, slug: `team-${counter}-${process.pid}` } });
  if (org.status !== 200) throw new Error(`org create failed: ${org.status} ${JSON.stringify(org.data)}`);
  await call(server.url, 'POST', '/api/auth/organization/set-active', { token: owner.token, body: { organizationId: org.data.id } });
  const vault = await call(server.url, 'POST', '/api/vaults', { token: owner.token, body: { name, organizationId: org.data.id } });
  return { org: org.data, vault: vault.data };
}

// Adds `account` to the organisation through its join code.
export async function join(server, owner, account) {
  const code = await call(server.url, 'GET', '/api/orgs/join-code', { token: owner.token });
  const r = await call(server.url, 'POST', '/api/orgs/join', { token: account.token, body: { code: code.data.code } });
  if (r.status !== 200) throw new Error(`join failed: ${r.status}`);
  return r.data;
}
