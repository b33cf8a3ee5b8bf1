// The user-event names the editor's own transactions carry, so the
// collaborative binding, undo grouping and listeners can tell them apart.
export const CHANGE_TAGS = {
  format: "input.format",
  toggleTask: "input.toggle-task",
  indent: "input.indent",
  input: "input",
  complete: "input.complete",
  select: "select",
} as const;
