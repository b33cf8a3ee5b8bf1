// A task list line: a bullet, whitespace, a box and whitespace after it.
export const TASK_LINE = /^\s*[-*+]\s+(\[[ xX]\])\s/;
