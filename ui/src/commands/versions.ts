// Version texts compared as numbers first, then by pre-release: −1, 0, 1,
// or NaN when a numeric part is not a number.
function split(text: string): { nums: number[]; pre: string | null } {
  const t = text.trim().replace(/^[vV]/, "");
  const dash = t.indexOf("-");
  const core = dash < 0 ? t : t.slice(0, dash);
  const pre = dash < 0 ? null : t.slice(dash + 1);
  const nums = core.split(".").map((p) => (/^\d+$/.test(p) ? Number(p) : NaN));
  return { nums, pre };
}

export function compareVersions(a: string, b: string): number {
  const x = split(a);
  const y = split(b);
  for (let i = 0; i < Math.max(x.nums.length, y.nums.length); i++) {
    const p = x.nums[i] ?? 0;
    const q = y.nums[i] ?? 0;
    if (Number.isNaN(p) || Number.isNaN(q)) return NaN;
    if (p !== q) return p < q ? -1 : 1;
  }
  if (x.pre === y.pre) return 0;
  if (x.pre === null) return 1;
  if (y.pre === null) return -1;
  return x.pre < y.pre ? -1 : 1;
}
