import { describe, expect, it } from "vitest";
import { asciiWeights, checkedWeights, digitRunKey, fastNameCompare } from "./nameCompare";
import { nameCollator } from "./treeOrder";

const collators = (locale: string) => ({
  numeric: new Intl.Collator(locale, { numeric: true, sensitivity: "base" }).compare,
  plain: new Intl.Collator(locale, { numeric: false, sensitivity: "base" }).compare,
});

// Deterministic names from letters (with the usual contraction letters),
// digits, spaces and punctuation.
function names(count: number, seed: number): string[] {
  const alphabet = "aAbBcChHlLyYiIzZoO0123456789 .-_()[]#~,'!&+";
  let s = seed;
  const next = (n: number) => {
    s = (s * 1103515245 + 12345) % 2147483648;
    return s % n;
  };
  return Array.from({ length: count }, () => {
    let name = "";
    for (let i = 0, n = 1 + next(10); i < n; i++) name += alphabet[next(alphabet.length)];
    return name;
  });
}

describe("fastNameCompare", () => {
  it.each(["en", "de", "da", "cs", "sv", "lt", "tr", "fr", "ja", "zh"])(
    "orders like the numeric collator in %s",
    (locale) => {
      const { numeric, plain } = collators(locale);
      const fast = fastNameCompare(numeric, plain);
      const list = names(3000, locale.charCodeAt(0) * 31 + locale.charCodeAt(1));
      const wrong = [];
      for (let i = 0; i + 1 < list.length; i++) {
        const [a, b] = [list[i]!, list[i + 1]!];
        if (Math.sign(fast(a, b)) !== Math.sign(numeric(a, b))) wrong.push([a, b]);
      }
      expect(wrong).toEqual([]);
      const sortedBoth = [[...list].sort(fast), [...list].sort(numeric)];
      expect(sortedBoth[0]).toEqual(sortedBoth[1]);
    },
  );

  it.each<[string, string, number]>([
    ["note 2.md", "note 10.md", -1],
    ["note 01.md", "note 1.md", 0],
    ["Äpfel 2", "apfel 10", -1],
    ["x".repeat(3) + "1".repeat(120), "xxx2", 1],
    ["a 1", "a1", -1],
    ["File", "file", 0],
  ])("%j against %j", (a, b, sign) => {
    expect(Math.sign(nameCollator("en")(a, b))).toBe(sign);
  });

  it("takes the numeric collator itself where the plain one disagrees on the probes", () => {
    const { numeric, plain } = collators("en");
    expect(fastNameCompare(numeric, (a, b) => -plain(a, b))).toBe(numeric);
    expect(fastNameCompare(numeric, plain)).not.toBe(numeric);
  });
});

it.each<[string, string | null]>([
  ["note 7.md", "note 017.md"],
  ["v1.10.002", "v011.0210.012"],
  ["000", "010"],
  ["", ""],
  ["Äpfel 1", null],
  ["tab\there", null],
  ["n" + "9".repeat(100), null],
])("digitRunKey(%j) is %j", (name, key) => {
  expect(digitRunKey(name)).toBe(key);
});

describe("asciiWeights", () => {
  it("orders every pair of printable characters as the plain collator does", () => {
    const { plain } = collators("en");
    const weights = asciiWeights(plain)!;
    const chars = Array.from({ length: 95 }, (_, i) => String.fromCharCode(0x20 + i));
    const byCodes = (x: string, y: string) => (x < y ? -1 : x > y ? 1 : 0);
    const wrong = chars.flatMap((a, i) =>
      chars.filter((b, j) => byCodes(weights[i]!, weights[j]!) !== Math.sign(plain(a, b))).map((b) => a + b),
    );
    expect(wrong).toEqual([]);
    expect(weights["a".charCodeAt(0) - 0x20]).toBe(weights["A".charCodeAt(0) - 0x20]);
  });

  it("has no weights for a collator that ignores a character", () => {
    const { plain } = collators("en");
    expect(asciiWeights((a, b) => plain(a.replace(/-/g, ""), b.replace(/-/g, "")))).toBeNull();
  });

  it.each<[string, boolean]>([
    ["en", true],
    ["de", true],
    ["cs", false], // "ch" sorts after "h"
    ["da", false], // "aa" sorts after "z"
  ])("are used in %s: %s", (locale, used) => {
    expect(checkedWeights(collators(locale).plain) !== null).toBe(used);
  });
});
