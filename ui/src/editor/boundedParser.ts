// A parser that hands its input to another one unless the input is longer
// than a bound; a longer input gets an empty tree at once, so what it holds
// stays plain text.
import { NodeType, Parser, type Input, type PartialParse, type TreeFragment, Tree } from "@lezer/common";

class Bounded extends Parser {
  constructor(
    readonly inner: Parser,
    readonly bound: number,
  ) {
    super();
  }
  createParse(input: Input, fragments: readonly TreeFragment[], ranges: readonly { from: number; to: number }[]): PartialParse {
    const size = ranges.reduce((n, r) => n + (r.to - r.from), 0);
    if (size <= this.bound) return this.inner.startParse(input, fragments, ranges);
    const from = ranges[0]?.from ?? 0;
    const to = ranges[ranges.length - 1]?.to ?? input.length;
    return {
      parsedPos: to,
      stoppedAt: null,
      stopAt() {},
      advance: () => new Tree(NodeType.none, [], [], to - from),
    };
  }
}

export function boundedParser(inner: Parser, bound: number): Parser {
  return new Bounded(inner, bound);
}
