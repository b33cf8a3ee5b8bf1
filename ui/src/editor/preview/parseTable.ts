// The rows and cells of a pipe table's source text.
export interface ParsedTable {
  header: string[] | null;
  rows: string[][];
}

const DELIMITER_ROW = /^\|?[\s:|-]+\|?$/;

function isDelimiterRow(line: string): boolean {
  return DELIMITER_ROW.test(line) && line.includes("-");
}

// An escaped pipe ("\|") belongs to its cell and reads back as "|"; tables
// written from pasted HTML escape their pipes that way.
export function splitRow(line: string): string[] {
  let body = line;
  if (body.startsWith("|")) body = body.slice(1);
  if (body.endsWith("|") && !body.endsWith("\\|")) body = body.slice(0, -1);
  const cells: string[] = [];
  let cell = "";
  for (let i = 0; i < body.length; i++) {
    const ch = body[i];
    if (ch === "\\" && body[i + 1] === "|") {
      cell += "|";
      i++;
    } else if (ch === "|") {
      cells.push(cell.trim());
      cell = "";
    } else {
      cell += ch;
    }
  }
  cells.push(cell.trim());
  return cells;
}

export function parseTable(source: string): ParsedTable {
  const lines = source
    .split("\n")
    .map((l) => l.trim())
    .filter((l) => l !== "");
  const hasHeader = lines.length >= 2 && isDelimiterRow(lines[1]);
  const header = hasHeader ? splitRow(lines[0]) : null;
  const rows = lines.slice(hasHeader ? 1 : 0).filter((l) => !isDelimiterRow(l)).map(splitRow);
  return { header, rows };
}
