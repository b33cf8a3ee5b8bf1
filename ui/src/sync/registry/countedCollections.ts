// Maps and sets that count their changes, so a caller can tell cheaply that
// nothing changed since it last looked (the registry checkpoint of a large
// vault is not rebuilt by a pass that changed nothing). One clock serves
// every counted collection; a write that leaves the content as it was does
// not move it. Each collection also has a serial of its own, so putting
// another collection in a field is a change even when the clock stood still.

let clock = 0;
let serials = 0;

export const changeClock = (): number => clock;

export class CountedMap<K, V> extends Map<K, V> {
  readonly serial = ++serials;

  override set(key: K, value: V): this {
    if (!(super.has(key) && super.get(key) === value)) clock++;
    return super.set(key, value);
  }

  override delete(key: K): boolean {
    const had = super.delete(key);
    if (had) clock++;
    return had;
  }

  override clear(): void {
    if (this.size > 0) clock++;
    super.clear();
  }
}

export class CountedSet<T> extends Set<T> {
  readonly serial = ++serials;

  override add(value: T): this {
    if (!super.has(value)) clock++;
    return super.add(value);
  }

  override delete(value: T): boolean {
    const had = super.delete(value);
    if (had) clock++;
    return had;
  }

  override clear(): void {
    if (this.size > 0) clock++;
    super.clear();
  }
}

// The serial of a counted collection; null for any other, whose changes
// cannot be seen.
export function serialOf(c: unknown): number | null {
  return c instanceof CountedMap || c instanceof CountedSet ? c.serial : null;
}
