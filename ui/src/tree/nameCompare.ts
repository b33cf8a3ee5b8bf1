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

// Each printable ASCII character as a character whose code orders it as
// `plain` orders it alone; characters `plain` finds equal share one. Null
// when `plain` ignores one of them, which no per-character weight can say.
export function asciiWeights(plain: Compare): string[] | null {
  const chars = Array.from({ length: 0x7f - 0x20 }, (_, i) => String.fromCharCode(0x20 + i));
  if (chars.some((c) => plain(c, "") === 0)) return null;
  const sorted = [...chars].sort(plain);
  const weights: string[] = [];
  let weight = 0x30;
  sorted.forEach((c, i) => {
    if (i > 0 && plain(sorted[i - 1]!, c) !== 0) weight += 1;
    weights[c.charCodeAt(0) - 0x20] = String.fromCharCode(weight);
  });
  return weights;
}

// The weights, if comparing weighed keys by character codes agrees with
// `plain` on the probes and on every pair of letters (where a language's
// contractions, such as "ch" after "h", would show).
export function checkedWeights(plain: Compare): string[] | null {
  const weights = asciiWeights(plain);
  if (!weights) return null;
  const byCodes = (a: string, b: string) => (a < b ? -1 : a > b ? 1 : 0);
  const letters = "abcdefghijklmnopqrstuvwxyz";
  const pairs = [...letters].flatMap((x) => [...letters].map((y) => x + y));
  const probes = PROBES.map(digitRunKey).filter((k): k is string => k !== null);
  for (const a of probes) {
    for (const b of probes) if (byCodes(weighed(weights, a), weighed(weights, b)) !== Math.sign(plain(a, b))) return null;
  }
  const sorted = pairs.map((p) => [weighed(weights, p), p] as const).sort((a, b) => byCodes(a[0], b[0]));
  for (let i = 1; i < sorted.length; i++) {
    if (byCodes(sorted[i - 1]![0], sorted[i]![0]) !== Math.sign(plain(sorted[i - 1]![1], sorted[i]![1]))) return null;
  }
  return weights;
}

function weighed(weights: string[], key: string): string {
  let out = "";
  for (let i = 0; i < key.length; i++) out += weights[key.charCodeAt(i) - 0x20];
  return out;
}

export function fastNameCompare(numeric: Compare, plain: Compare): Compare {
  // Once checked (on first use, to keep it off start-up), digit-run keys are
  // written in weights and compared by character codes alone, without a call
  // into the collator; otherwise plain compares the keys.
  let weights: string[] | null | undefined = null;
  const keys = new Map<string, string | null>();
  const keyOf = (name: string): string | null => {
    let key = keys.get(name);
    if (key === undefined) {
      if (keys.size >= CACHE_LIMIT) keys.clear();
      key = digitRunKey(name);
      if (key !== null && weights) key = weighed(weights, key);
      keys.set(name, key);
    }
    return key;
  };
  const fast: Compare = (a, b) => {
    if (weights === undefined) weights = checkedWeights(plain);
    const ka = keyOf(a);
    const kb = keyOf(b);
    if (ka === null || kb === null) return numeric(a, b);
    if (weights) return ka < kb ? -1 : ka > kb ? 1 : 0;
    return plain(ka, kb);
  };
  for (const a of PROBES) {
    for (const b of PROBES) if (Math.sign(fast(a, b)) !== Math.sign(numeric(a, b))) return numeric;
  }
  keys.clear();
  weights = undefined;
  return fast;
}
