// The graph_edges answer in the compact form the graph view asks for, from
// pairs of note ids: each id listed once, each pair as two numbers.
export function edgeIndices(pairs: readonly { source: string; target: string }[]): { ids: string[]; ends: number[] } {
  const ids: string[] = [];
  const number = new Map<string, number>();
  const of = (id: string) => {
    if (!number.has(id)) number.set(id, ids.push(id) - 1);
    return number.get(id)!;
  };
  return { ids, ends: pairs.flatMap((p) => [of(p.source), of(p.target)]) };
}
