// Notes shaped to stall an editor whose work grows faster than the text:
// one huge line of spaces after a heading, one huge line of prose with
// emphasis and wikilinks, a huge HTML block, and quotes and lists nested
// 10,000 deep. Shared by the end-to-end suite and the benchmark.
const MIB = 1 << 20;

function proseLine(size) {
  const parts = [];
  let length = 0;
  for (let i = 0; length < size; i++) {
    const word = i % 7 === 0 ? `*word ${i}* ` : i % 11 === 0 ? `[[Note ${i}]] ` : i % 13 === 0 ? `**strong ${i}** ` : `word${i} `;
    parts.push(word);
    length += word.length;
  }
  return parts.join("").slice(0, size);
}

function htmlBlock(size) {
  const line = '<p class="c">Some <b>bold</b> text, <i>a word</i> and <a href="https://example.org">a link</a></p>';
  return `<div>\n${Array.from({ length: Math.ceil(size / (line.length + 1)) }, () => line).join("\n")}\n</div>`;
}

// name → the note's text
export function hostileNotes() {
  return {
    spaces_1mb: `# a${" ".repeat(MIB)}b`,
    prose_line_1mb: proseLine(MIB),
    html_block_1mb: htmlBlock(1_000_000),
    nested_quotes_10k: `${"> ".repeat(10_000)}deep`,
    nested_lists_10k: `${"- ".repeat(10_000)}item`,
  };
}
