// /health and /health/deep, switchable to every answer the connection check
// tells apart. `state.health.deep` and `state.health.plain` are {status,
// body}: an object body goes out as JSON, a string as it is.
import { sendJson, sendText } from '../http.mjs';

export function defaultHealth({ version, migrations, publicUrl }) {
  return {
    deep: { status: 200, body: { ok: true, reason: null, version, migrations, betterAuthUrl: publicUrl } },
    plain: { status: 200, body: { ok: true } },
  };
}

// Named answers for the probe's cases; `state.setHealth(name)` applies one.
export function healthPresets(info) {
  const ok = defaultHealth(info);
  return {
    ok,
    misconfigured: { deep: { status: 503, body: { ok: false, reason: null, version: info.version, migrations: info.migrations, betterAuthUrl: info.publicUrl } }, plain: ok.plain },
    deepMissing: { deep: { status: 404, body: { message: 'Not found' } }, plain: ok.plain },
    deepNotJson: { deep: { status: 200, body: '<html>hello</html>' }, plain: ok.plain },
    plainNotOk: { deep: { status: 404, body: { message: 'Not found' } }, plain: { status: 200, body: { ok: false } } },
    plainUnauthorized: { deep: { status: 404, body: { message: 'Not found' } }, plain: { status: 401, body: { message: 'Unauthorized' } } },
  };
}

function send(res, answer, headers) {
  if (typeof answer.body === 'string') sendText(res, answer.status, answer.body, 'text/html; charset=utf-8', headers);
  else sendJson(res, answer.status, answer.body, headers);
}

export function healthRoutes(r, { state }) {
  r.add('GET', '/health', async (ctx) => send(ctx.res, state.health.plain, ctx.corsHeaders), { public: true });
  r.add('GET', '/health/deep', async (ctx) => send(ctx.res, state.health.deep, ctx.corsHeaders), { public: true });
}
