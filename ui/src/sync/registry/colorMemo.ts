// The colours of folders and notes, as the server's listing gives them,
// published only when they differ from what was published last: an idle pass
// would otherwise hand the store the same table again.

// a folder or note of the listing, as the pass reads it
interface Listed {
  path: string | null;
  record: unknown;
}

const colorOf = (item: Listed): string | null => {
  const color = (item.record as { color?: unknown } | null)?.color;
  return item.path && typeof color === "string" && color ? color : null;
};

export class ColorMemo {
  private last: Map<string, string> | null = null;

  // The table to publish, or null when it equals the last one published.
  next(folders: readonly Listed[], notes: readonly Listed[]): Record<string, string> | null {
    const colors: Record<string, string> = {};
    for (const item of [folders, notes]) {
      for (const f of item) {
        const color = colorOf(f);
        if (color !== null) colors[f.path!] = color;
      }
    }
    const entries = Object.entries(colors);
    if (this.last !== null && this.last.size === entries.length && entries.every(([path, color]) => this.last!.get(path) === color)) return null;
    this.last = new Map(entries);
    return colors;
  }

  // What was published is gone (the listener changed, the registry was reset).
  forget(): void {
    this.last = null;
  }
}
