// The median of durations read off the pages' clocks, which step by whole
// milliseconds. A plain median of such readings can only move by a whole
// millisecond: against a floor of 5 ms that is a fifth of a ratio, so one run
// jumps between 1.2, 1.4 and 1.6. Each reading k stands for the durations
// around it, [k - 0.5, k + 0.5), and the median is found inside the step that
// holds the middle sample (the median of grouped data).
export function steppedMedian(xs) {
  if (xs.length === 0) return NaN;
  const s = [...xs].sort((a, b) => a - b);
  const half = s.length / 2;
  let below = 0;
  for (let i = 0; i < s.length; ) {
    let j = i;
    while (j < s.length && s[j] === s[i]) j++;
    const at = j - i;
    if (below + at >= half) return s[i] - 0.5 + (half - below) / at;
    below += at;
    i = j;
  }
  return s[s.length - 1];
}
