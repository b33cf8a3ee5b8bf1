// Cross-origin rules of a real deployment: the app's own origin (and the
// server's) may call the API with the headers the client sends, and may read
// the sign-in token header.

// The origin of the program's pages (its own URI scheme in the web view).
export const APP_ORIGIN = 'corvelle://localhost';

export const ALLOWED_HEADERS = ['Authorization', 'Content-Type', 'Accept', 'x-quorin-origin', 'x-rel-path', 'x-file-name'];
export const ALLOWED_METHODS = ['GET', 'POST', 'PATCH', 'PUT', 'DELETE', 'OPTIONS'];
export const EXPOSED_HEADERS = ['set-auth-token'];

export function createCors(allowedOrigins) {
  const allowed = new Set(allowedOrigins);
  const isAllowed = (origin) => typeof origin === 'string' && allowed.has(origin);
  return {
    allowOrigin(origin) {
      allowed.add(origin);
    },
    // Headers to add to every answer for a request from `origin`.
    headersFor(origin) {
      if (!isAllowed(origin)) return { Vary: 'Origin' };
      return {
        'Access-Control-Allow-Origin': origin,
        'Access-Control-Expose-Headers': EXPOSED_HEADERS.join(', '),
        Vary: 'Origin',
      };
    },
    // Answers a preflight; true when the request was one.
    handlePreflight(req, res) {
      if (req.method !== 'OPTIONS' || !req.headers['access-control-request-method']) return false;
      const origin = req.headers.origin;
      if (!isAllowed(origin)) {
        res.writeHead(403, { Vary: 'Origin', 'Content-Length': 0 });
        res.end();
        return true;
      }
      res.writeHead(204, {
        'Access-Control-Allow-Origin': origin,
        'Access-Control-Allow-Methods': ALLOWED_METHODS.join(', '),
        'Access-Control-Allow-Headers': ALLOWED_HEADERS.join(', '),
        'Access-Control-Max-Age': '600',
        Vary: 'Origin',
        'Content-Length': 0,
      });
      res.end();
      return true;
    },
  };
}
