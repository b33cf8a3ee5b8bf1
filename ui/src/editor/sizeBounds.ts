// Past these sizes the editor stops decorating and shows the text as plain
// source. Notes come from teammates and from the internet; the parser's and
// the preview's work on one stretch of text can grow with the square of its
// length, so without a bound one hostile line could stall the page. Only
// the drawing stops: the note's text is never changed or cut.

// A line, or the text of one paragraph or heading, longer than this is
// left without inline markup, marks or checkboxes.
export const LONG_TEXT = 10_000;

// Once this many containers are open (each quote, list and list item
// counts), the rest of a line is plain text: no further one opens.
export const MAX_NESTING = 32;

// An HTML block, html fence or table longer than this is not drawn: it
// would be built in full, where the editor shows only the visible lines.
export const LONG_BLOCK = 100_000;
