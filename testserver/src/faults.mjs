// Switchable failures: a route answers a given status, answers late, or drops
// the connection. Tests add a rule, act, and clear it again.
//
// A rule: {method?, path, userId?, status?, body?, delayMs?, drop?, times?}.
// `path` is an exact path, a prefix ending in "*", or a RegExp; `method`
// defaults to any method but OPTIONS (so preflights still pass unless asked);
// `userId` narrows it to the requests signed by that user's sessions (one
// member's computer going offline); `times` limits how many requests it hits.

let nextId = 1;

function pathMatches(pattern, path) {
  if (pattern instanceof RegExp) return pattern.test(path);
  if (typeof pattern !== 'string') return false;
  if (pattern.endsWith('*')) return path.startsWith(pattern.slice(0, -1));
  return pattern === path;
}

export function createFaults() {
  const rules = [];
  const timers = new Set();

  const api = {
    add(rule) {
      if (!rule || (rule.path === undefined)) throw new Error('a fault needs a path');
      if (rule.status === undefined && !rule.drop && !rule.delayMs) throw new Error('a fault needs a status, a delay or drop');
      const entry = { id: nextId++, hits: 0, ...rule };
      rules.push(entry);
      return entry.id;
    },
    // Shorthands.
    status(path, status, extra = {}) {
      return api.add({ path, status, ...extra });
    },
    delay(path, delayMs, extra = {}) {
      return api.add({ path, delayMs, ...extra });
    },
    drop(path, extra = {}) {
      return api.add({ path, drop: true, ...extra });
    },
    remove(id) {
      const i = rules.findIndex((r) => r.id === id);
      if (i >= 0) rules.splice(i, 1);
    },
    clear() {
      rules.length = 0;
    },
    list() {
      return rules.map((r) => ({ ...r }));
    },
    // The rule that applies to a request, counting the hit; null for none.
    take(method, path, userId = null) {
      for (const r of rules) {
        const methodOk = r.method ? String(r.method).toUpperCase() === method : method !== 'OPTIONS';
        if (!methodOk || !pathMatches(r.path, path)) continue;
        if (r.userId !== undefined && r.userId !== userId) continue;
        if (r.times !== undefined && r.hits >= r.times) continue;
        r.hits += 1;
        return r;
      }
      return null;
    },
    wait(ms) {
      return new Promise((resolve) => {
        const t = setTimeout(() => {
          timers.delete(t);
          resolve();
        }, ms);
        timers.add(t);
      });
    },
    // Ends every pending delay (used by stop()).
    cancelTimers() {
      for (const t of timers) clearTimeout(t);
      timers.clear();
    },
  };
  return api;
}
