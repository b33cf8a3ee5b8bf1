// /health and /health/deep, switchable to every answer the connection check
// tells apart. `state.health.deep` and `state.health.plain` are {status,
// body, stallBodyMs?}: an object body goes out as JSON, a string as it is;
// with `stallBodyMs` the head and half the body go out at once and the rest
// that much later (a body that times out while being read).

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

function send(res, answer, wait) {
  const json = typeof answer.body !== 'string';
  const text = json ? (answer.body === undefined ? '' : JSON.stringify(answer.body)) : answer.body;
  const head = { 'Content-Type': json ? 'application/json; charset=utf-8' : 'text/html; charset=utf-8', 'Content-Length': Buffer.byteLength(text) };
  if (!answer.stallBodyMs) {
    res.writeHead(answer.status, head);
    res.end(text);
    return undefined;
  }
  const bytes = Buffer.from(text);
  const half = Math.floor(bytes.length / 2);
  res.writeHead(answer.status, head);
  res.write(bytes.subarray(0, half));
  return wait(answer.stallBodyMs).then(() => res.end(bytes.subarray(half)));
}

export function healthRoutes(r, { state, faults }) {
  r.add('GET', '/health', async (ctx) => send(ctx.res, state.health.plain, faults.wait), { public: true });
  r.add('GET', '/health/deep', async (ctx) => send(ctx.res, state.health.deep, faults.wait), { public: true });
}
