// Version texts as the update flow compares them. Pre-release labels compare
// as whole strings in code-unit order, so "beta.10" sorts before "beta.9";
// that is why no general semver library is used here.

interface VersionParts {
  numbers: number[] | null; // null: a part of the release is no number
  label: string | null;
}

function parts(text: string): VersionParts {
  const t = text.trim().replace(/^[vV]/, "");
  const [release, ...rest] = t.split("-");
  const label = rest.length > 0 ? rest.join("-") : null;
  const numbers: number[] = [];
  for (const piece of release.split(".")) {
    const digits = /^\d+/.exec(piece);
    if (!digits) return { numbers: null, label };
    numbers.push(Number.parseInt(digits[0], 10));
  }
  return { numbers, label };
}

// Negative, zero or positive as `a` is older than, equal to or newer than
// `b`; null when either release does not parse.
export function compareVersions(a: string, b: string): number | null {
  const x = parts(a);
  const y = parts(b);
  if (!x.numbers || !y.numbers) return null;
  const n = Math.max(x.numbers.length, y.numbers.length);
  for (let i = 0; i < n; i++) {
    const p = x.numbers[i] ?? 0;
    const q = y.numbers[i] ?? 0;
    if (p !== q) return p < q ? -1 : 1;
  }
  if (x.label === y.label) return 0;
  if (x.label === null) return 1;
  if (y.label === null) return -1;
  return x.label < y.label ? -1 : 1;
}

export const isNewer = (a: string, b: string) => (compareVersions(a, b) ?? 0) > 0;
export const isSameVersion = (a: string, b: string) => compareVersions(a, b) === 0;
