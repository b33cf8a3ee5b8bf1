// What the user is told when a local copy of a note had to make way for the
// team's text: which note, and where their own version now is.
export function trashedCopyText(path: string, movedTo: string): string {
  return `"${path}" differed from the team's copy. Your version was kept in the trash: ${movedTo}`;
}
