// The team-server double: one HTTP server on 127.0.0.1 with the REST API, the
// health endpoints, the Google sign-in pages and the WebSocket endpoints.
import { createServer } from 'node:http';
import { EventEmitter } from 'node:events';
import { createStore } from './store.mjs';
import { createRouter } from './router.mjs';
import { createCors, APP_ORIGIN } from './cors.mjs';
import { createFaults } from './faults.mjs';
import { errorBody, HttpError, readJsonBody, Reply, sendJson } from './http.mjs';
import { createTokenSigner } from './crypto.mjs';
import { readBuildSettings } from './settings.mjs';
import { defaultHealth, healthPresets, healthRoutes } from './routes/health.mjs';
import { accountRoutes } from './routes/accounts.mjs';
import { googleRoutes } from './routes/google.mjs';
import { orgRoutes } from './routes/orgs.mjs';
import { vaultRoutes } from './routes/vaults.mjs';
import { registerExtraRoutes } from './routes/index.mjs';
import { createSocketEndpoints } from './sockets/index.mjs';

const REQUEST_LOG_LIMIT = 1000;

// One-time codes and grants travel in some queries; the log keeps their names only.
const SECRET_PARAMS = new Set(['code', 'desktop_grant', 'attempt', 'token']);

function loggedQuery(params) {
  const out = {};
  for (const [k, v] of params) out[k] = SECRET_PARAMS.has(k) ? '[redacted]' : v;
  return out;
}

function bearerToken(req) {
  const m = /^Bearer\s+(\S+)\s*$/i.exec(String(req.headers.authorization || ''));
  return m ? m[1] : null;
}

export async function startTestServer(options = {}) {
  const settings = readBuildSettings();
  const config = {
    version: options.version ?? '0.1.11',
    migrations: options.migrations ?? 12,
    mcpTokenPrefix: options.mcpTokenPrefix ?? settings.mcpTokenPrefix ?? 'cvm_',
    syncTokenTtlSeconds: options.syncTokenTtlSeconds ?? 3600,
    storeDebounceMs: options.storeDebounceMs ?? 100,
  };

  const store = createStore();
  const events = new EventEmitter();
  const faults = createFaults();
  const signer = createTokenSigner();
  const router = createRouter();
  const cors = createCors([APP_ORIGIN, ...(options.allowedOrigins ?? [])]);

  const state = Object.assign(store, {
    config,
    events,
    requests: [],
    authMethods: { emailPassword: options.emailPassword ?? true },
    google: {
      enabled: options.google ?? true,
      deny: false,
      account: { email: 'google.user@example.test', name: 'Google User', image: null, ...(options.googleAccount ?? {}) },
    },
    health: null,
    setHealth(nameOrAnswers) {
      const presets = healthPresets(healthInfo());
      const answers = typeof nameOrAnswers === 'string' ? presets[nameOrAnswers] : nameOrAnswers;
      if (!answers) throw new Error(`unknown health preset ${nameOrAnswers}`);
      state.health = { ...state.health, ...structuredClone(answers) };
    },
  });

  let url = null;
  let port = 0;
  const healthInfo = () => ({ version: config.version, migrations: config.migrations, publicUrl: url });

  const deps = { store, state, events, signer, config, faults };
  healthRoutes(router, deps);
  accountRoutes(router, deps);
  googleRoutes(router, deps);
  orgRoutes(router, deps);
  vaultRoutes(router, deps);
  const sockets = createSocketEndpoints(deps);
  registerExtraRoutes(router, { ...deps, docs: sockets.docs });
  // Seeding and reading note text from tests, through the live documents.
  state.setNoteText = (docId, text, context = {}) => sockets.docs.setText(docId, text, context);
  state.noteText = (docId) => sockets.docs.readText(docId);
  state.vaultSockets = sockets.vaultSync.connections;
  // Switches for the sockets' failure cases (README: Switches).
  state.vaultSync = {
    faults: sockets.vaultSync.faults,
    dropSockets: (filter) => sockets.vaultSync.dropSockets(filter),
    muteSockets: (filter) => sockets.vaultSync.muteSockets(filter),
    bulkSend: (vaultId, options) => sockets.vaultSync.bulkSend(vaultId, options),
  };
  state.dropSyncSockets = (filter) => sockets.dropSyncSockets(filter);
  state.restart = (options) => sockets.restart(options);
  state.setUserOffline = (userId, offline) => sockets.setUserOffline(userId, offline);
  // What another member (or the server's own tools) does to a vault, for
  // tests: each change is announced on the vault feed as its route would.
  state.moveNoteAs = (userId, docId, relPath) => {
    const note = store.notes.get(docId);
    if (!note) throw new Error(`no note ${docId}`);
    if (store.noteAtPath(note.vaultId, relPath)) throw new Error(`a note already exists at ${relPath}`);
    note.relPath = relPath;
    const parent = relPath.includes('/') ? relPath.slice(0, relPath.lastIndexOf('/')) : '';
    note.folderId = parent ? store.folderAtPath(note.vaultId, parent)?.id ?? null : null;
    void userId;
    events.emit('registry', note.vaultId);
    return note;
  };
  state.deleteNoteAs = (userId, docId) => {
    const note = store.notes.get(docId);
    if (!note) throw new Error(`no note ${docId}`);
    void userId;
    store.deleteNote(note);
    events.emit('note-deleted', { vaultId: note.vaultId, docId: note.id });
    events.emit('registry', note.vaultId);
  };
  state.revokeMember = (orgId, userId) => {
    const member = store.memberOf(orgId, userId);
    if (!member) return false;
    store.members.delete(member.id);
    events.emit('member-removed', { orgId, userId });
    for (const session of store.sessions.values()) {
      if (session.userId === userId && session.activeOrganizationId === orgId) session.activeOrganizationId = null;
    }
    return true;
  };
  // A member joining is announced on the vault feed, whether by a route or by a test's seeding.
  const addMember = store.addMember;
  state.addMember = (orgId, userId, role) => {
    const known = store.memberOf(orgId, userId);
    const member = addMember(orgId, userId, role);
    if (!known) events.emit('member-joined', { orgId, userId });
    return member;
  };

  const log = (entry) => {
    state.requests.push(entry);
    if (state.requests.length > REQUEST_LOG_LIMIT) state.requests.splice(0, state.requests.length - REQUEST_LOG_LIMIT);
  };

  async function handle(req, res) {
    const parsed = new URL(req.url, 'http://127.0.0.1');
    const path = parsed.pathname;
    const method = req.method;
    log({ method, path, query: loggedQuery(parsed.searchParams), origin: req.headers.origin ?? null, authorized: bearerToken(req) !== null, at: Date.now() });

    for (const [name, value] of Object.entries(cors.headersFor(req.headers.origin))) res.setHeader(name, value);

    const fault = faults.take(method, path, store.sessionForToken(bearerToken(req))?.userId ?? null);
    if (fault) {
      if (fault.delayMs) await faults.wait(fault.delayMs);
      if (fault.drop) {
        req.socket.destroy();
        return;
      }
      if (fault.status !== undefined) {
        sendJson(res, fault.status, fault.body ?? { message: `Injected failure (${fault.status})`, code: 'INJECTED' });
        return;
      }
    }

    if (cors.handlePreflight(req, res)) return;

    const found = router.match(method, path);
    if (!found) throw new HttpError(404, 'Not found', 'NOT_FOUND');
    if (found.methodMismatch) throw new HttpError(405, 'Method not allowed', 'METHOD_NOT_ALLOWED');

    const ctx = {
      req, res, path, method, query: parsed.searchParams, params: found.params, base: url, port, events,
      token: null, session: null, user: null,
      json: () => readJsonBody(req),
    };
    if (!found.route.isPublic) {
      const token = bearerToken(req);
      const session = store.sessionForToken(token);
      if (!session) throw new HttpError(401, 'Unauthorized', 'UNAUTHORIZED');
      ctx.token = token;
      ctx.session = session;
      ctx.user = store.users.get(session.userId);
    }
    const result = await found.route.handler(ctx);
    if (res.headersSent || res.writableEnded) return;
    if (result instanceof Reply) sendJson(res, result.status, result.body, result.headers);
    else sendJson(res, 200, result === undefined ? {} : result);
  }

  const server = createServer((req, res) => {
    handle(req, res).catch((err) => {
      if (res.headersSent) {
        res.destroy();
        return;
      }
      if (err instanceof HttpError) {
        sendJson(res, err.status, errorBody(err));
      } else {
        console.error('[testserver] handler failed:', err);
        sendJson(res, 500, { message: 'Internal server error', code: 'INTERNAL' });
      }
    });
  });

  const upgraded = new Set();
  server.on('upgrade', (req, socket, head) => {
    upgraded.add(socket);
    socket.on('close', () => upgraded.delete(socket));
    const path = new URL(req.url, 'http://127.0.0.1').pathname;
    log({ method: 'UPGRADE', path, query: {}, origin: req.headers.origin ?? null, authorized: false, at: Date.now() });
    const refuse = (status, text) => {
      socket.end(`HTTP/1.1 ${status} ${text}\r\nConnection: close\r\nContent-Length: 0\r\n\r\n`);
    };
    const fault = faults.take('GET', path);
    const proceed = () => {
      if (fault?.drop) return socket.destroy();
      if (fault?.status !== undefined) return refuse(fault.status, 'Refused');
      if (sockets.refusingUpgrades()) return refuse(503, 'Service Unavailable');
      if (!sockets.handleUpgrade(path, req, socket, head)) refuse(404, 'Not Found');
    };
    if (fault?.delayMs) faults.wait(fault.delayMs).then(proceed);
    else proceed();
  });

  await new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(options.port ?? 0, '127.0.0.1', () => {
      server.off('error', reject);
      resolve();
    });
  });
  port = server.address().port;
  url = `http://127.0.0.1:${port}`;
  cors.allowOrigin(url);
  cors.allowOrigin(`http://localhost:${port}`);
  state.health = defaultHealth(healthInfo());

  let stopped = null;
  return {
    url,
    port,
    state,
    faults,
    allowOrigin: (origin) => cors.allowOrigin(origin),
    stop() {
      if (stopped) return stopped;
      faults.cancelTimers();
      stopped = (async () => {
        await sockets.close();
        for (const s of upgraded) s.destroy();
        const closed = new Promise((resolve) => server.close(() => resolve()));
        server.closeAllConnections();
        await closed;
      })();
      return stopped;
    },
  };
}
