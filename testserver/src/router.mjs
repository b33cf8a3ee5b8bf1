// Path-pattern routing. Each path segment is percent-decoded on its own, so an
// encoded "/" (%2F) stays inside its parameter.

export function splitPath(pathname) {
  const parts = pathname.split('/').slice(1);
  return parts.map((p) => {
    try {
      return decodeURIComponent(p);
    } catch {
      return null;
    }
  });
}

export function createRouter() {
  const routes = [];
  return {
    add(method, pattern, handler, options = {}) {
      routes.push({ method, segments: pattern.split('/').slice(1), handler, isPublic: !!options.public });
    },
    // Returns {route, params} for a match, {methodMismatch: true} when only the
    // method differs, or null.
    match(method, pathname) {
      const parts = splitPath(pathname);
      if (parts.some((p) => p === null)) return null;
      let methodMismatch = false;
      for (const route of routes) {
        const params = matchSegments(route.segments, parts);
        if (!params) continue;
        if (route.method !== method) {
          methodMismatch = true;
          continue;
        }
        return { route, params };
      }
      return methodMismatch ? { methodMismatch: true } : null;
    },
  };
}

function matchSegments(pattern, parts) {
  if (pattern.length !== parts.length) return null;
  const params = {};
  for (let i = 0; i < pattern.length; i++) {
    const seg = pattern[i];
    if (seg.startsWith(':')) {
      if (parts[i] === '') return null;
      params[seg.slice(1)] = parts[i];
    } else if (seg !== parts[i]) {
      return null;
    }
  }
  return params;
}
