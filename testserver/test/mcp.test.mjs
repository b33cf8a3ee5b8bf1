import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { call, join, newAccount, newOrgWithVault, useServer } from './helpers.mjs';

describe('MCP tokens, grants and web capture', () => {
  const srv = useServer({ mcpTokenPrefix: 'tst_' });

  async function setup() {
    const base = srv.current.url;
    const owner = await newAccount(srv.current, 'Owner');
    const { org, vault } = await newOrgWithVault(srv.current, owner);
    const inbox = (await call(base, 'POST', '/api/folders', { token: owner.token, body: { vaultId: vault.id, name: 'Inbox', path: 'Inbox', parentId: null } })).data;
    return { base, owner, org, vault, inbox };
  }

  it('creates tokens with the build prefix, shows the whole token once and lists tools', async () => {
    const { base, owner, inbox } = await setup();
    const full = await call(base, 'POST', '/api/mcp/tokens', { token: owner.token, body: { name: 'Claude Desktop' } });
    assert.equal(full.status, 200);
    assert.match(full.data.token, /^tst_[A-Za-z0-9_-]{20,64}$/);
    assert.ok(full.data.token.length >= 24 && full.data.token.length <= 68);
    assert.equal(full.data.scope, 'full');
    assert.ok(full.data.token.startsWith(full.data.tokenPrefix));
    const scoped = await call(base, 'POST', '/api/mcp/tokens', { token: owner.token, body: { name: 'Codex', scope: 'inbox', folderId: inbox.id } });
    assert.equal(scoped.data.folderId, inbox.id);
    const list = (await call(base, 'GET', '/api/mcp/tokens', { token: owner.token })).data;
    assert.deepEqual(list.tokens.map((t) => t.name), ['Claude Desktop', 'Codex']);
    assert.ok(list.tokens.every((t) => t.token === undefined && t.tokenHash === undefined));
    assert.ok(list.tools.length > 0 && list.tools.every((t) => ['read', 'write', 'destructive'].includes(t.access)));

    assert.ok(srv.current.state.useMcpToken(full.data.token, 'claude-code/1.0.3'));
    const used = (await call(base, 'GET', '/api/mcp/tokens', { token: owner.token })).data.tokens[0];
    assert.equal(used.useCount, 1);
    assert.equal(used.lastClient, 'claude-code/1.0.3');
    assert.equal((await call(base, 'DELETE', `/api/mcp/tokens/${full.data.id}`, { token: owner.token })).status, 200);
    assert.equal((await call(base, 'DELETE', `/api/mcp/tokens/${full.data.id}`, { token: owner.token })).status, 404);
  });

  it('refuses bad token requests', async () => {
    const { base, owner, inbox } = await setup();
    const other = await newAccount(srv.current);
    const cases = [
      [owner, { name: '' }, 400],
      [owner, { name: 'x', scope: 'root' }, 400],
      [owner, { name: 'x', scope: 'inbox' }, 404],
      [owner, { name: 'x', scope: 'full', folderId: inbox.id }, 400],
      [other, { name: 'x' }, 400],
    ];
    for (const [who, body, status] of cases) {
      assert.equal((await call(base, 'POST', '/api/mcp/tokens', { token: who.token, body })).status, status, JSON.stringify(body));
    }
    const mine = (await call(base, 'POST', '/api/mcp/tokens', { token: owner.token, body: { name: 'mine' } })).data;
    assert.equal((await call(base, 'DELETE', `/api/mcp/tokens/${mine.id}`, { token: other.token })).status, 404);
  });

  it('lists and revokes browser sign-in grants', async () => {
    const { base, owner } = await setup();
    const g = srv.current.state.addOAuthGrant(owner.user.id, { clientName: 'Claude Code', scope: 'full' });
    assert.deepEqual((await call(base, 'GET', '/api/mcp/oauth-grants', { token: owner.token })).data.grants.map((x) => x.clientId), [g.clientId]);
    assert.equal((await call(base, 'DELETE', `/api/mcp/oauth-grants/${encodeURIComponent(g.clientId)}`, { token: owner.token })).status, 200);
    assert.equal((await call(base, 'DELETE', `/api/mcp/oauth-grants/${encodeURIComponent(g.clientId)}`, { token: owner.token })).status, 404);
  });

  it('lists capture folders with who can see them, pairs a browser once and revokes it', async () => {
    const { base, owner, org, vault, inbox } = await setup();
    const member = await newAccount(srv.current);
    await join(srv.current, owner, member);
    const folders = (await call(base, 'GET', `/api/capture/folders?vaultId=${vault.id}`, { token: owner.token })).data.folders;
    assert.deepEqual(folders, [{ id: inbox.id, path: 'Inbox', memberCount: 2, visibleTo: 1 }]);
    assert.deepEqual((await call(base, 'GET', `/api/capture/folders?vaultId=${vault.id}`, { token: member.token })).data.folders, []);

    const pc = await call(base, 'POST', '/api/capture/pairing-codes', { token: owner.token, body: { organizationId: org.id, vaultId: vault.id, folderId: inbox.id } });
    assert.equal(pc.status, 200);
    assert.equal(pc.data.folderPath, 'Inbox');
    assert.ok(Date.parse(pc.data.expiresAt) > Date.now());
    assert.equal((await call(base, 'POST', '/api/capture/pairing-codes', { token: member.token, body: { organizationId: org.id, vaultId: vault.id, folderId: inbox.id } })).status, 403);

    assert.ok(srv.current.state.redeemPairingCode(pc.data.code, 'Chrome on Linux'));
    assert.equal(srv.current.state.redeemPairingCode(pc.data.code), null, 'a code works once');
    const tokens = (await call(base, 'GET', '/api/capture/tokens', { token: owner.token })).data.tokens;
    assert.equal(tokens.length, 1);
    assert.equal(tokens[0].folderPath, 'Inbox');
    await call(base, 'DELETE', `/api/folders/${inbox.id}`, { token: owner.token });
    assert.equal((await call(base, 'GET', '/api/capture/tokens', { token: owner.token })).data.tokens[0].folderPath, null);
    assert.equal((await call(base, 'DELETE', `/api/capture/tokens/${tokens[0].id}`, { token: owner.token })).status, 200);
    assert.deepEqual((await call(base, 'GET', '/api/capture/tokens', { token: owner.token })).data.tokens, []);
  });
});
