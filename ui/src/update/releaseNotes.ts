// Release notes as the lines the "What's new" dialog lists.
export const WHATS_NEW_LINE_LIMIT = 12;

export function releaseNoteLines(notes: string | null | undefined, limit = WHATS_NEW_LINE_LIMIT): string[] {
  if (!notes) return [];
  const lines: string[] = [];
  for (const raw of notes.split(/\r\n|\r|\n/)) {
    if (lines.length >= limit) break;
    const line = raw.trim();
    if (line === "" || line.startsWith("#") || line.startsWith("See the assets below")) continue;
    lines.push(
      line
        .replace(/^[-*•]\s+/, "")
        .replace(/\*\*(.+?)\*\*/g, "$1"),
    );
  }
  return lines;
}
