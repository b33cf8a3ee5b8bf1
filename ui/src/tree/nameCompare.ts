// Tree names compared exactly as the numeric collator compares them, but
// several times faster for the usual name. The engine compares without its
// numeric option far faster; for a name of printable ASCII, writing every
// run of digits as its length (two digits) followed by the digits without
// leading zeros makes the plain comparison order runs by their value, as
// the numeric one does. Any other name, and any locale in which the two
// disagree on a set of probe names, takes the numeric collator itself.
export type Compare = (a: string, b: string) => number;

const PRINTABLE_ASCII = /^[\x20-\x7e]*$/;
const CACHE_LIMIT = 100_000;

export function digitRunKey(name: string): string | null {
  if (!PRINTABLE_ASCII.test(name)) return null;
  let fits = true;
  const key = name.replace(/[0-9]+/g, (run) => {
    const value = run.replace(/^0+(?=.)/, "");
    if (value.length > 99) fits = false;
    return String(value.length).padStart(2, "0") + value;
  });
  return fits ? key : null;
}

const PROBES = [
  "", "a", "A", "b", "z", "Z", "aa", "ab", "ch", "ll", "y", "i", "0", "00", "1", "01", "2", "9", "10", "100",
  "a1", "a 1", "a-1", "a_1", "a.1", "a01", "a10", "a2b", "a2 b", "a10b", "x9.md", "x10.md", "note 2", "Note 10",
  "-", "_", ".", "(1)", "[2]", "v1.2.10", "v1.10.2", "1a", "1 a", "10a", "2020-01-05", "2020-1-5",
];

export function fastNameCompare(numeric: Compare, plain: Compare): Compare {
  const keys = new Map<string, string | null>();
  const keyOf = (name: string): string | null => {
    let key = keys.get(name);
    if (key === undefined) {
      if (keys.size >= CACHE_LIMIT) keys.clear();
      key = digitRunKey(name);
      keys.set(name, key);
    }
    return key;
  };
  const fast: Compare = (a, b) => {
    const ka = keyOf(a);
    const kb = keyOf(b);
    return ka !== null && kb !== null ? plain(ka, kb) : numeric(a, b);
  };
  for (const a of PROBES) {
    for (const b of PROBES) if (Math.sign(fast(a, b)) !== Math.sign(numeric(a, b))) return numeric;
  }
  return fast;
}
