// @vitest-environment happy-dom
import { describe, expect, it } from "vitest";
import { htmlToMarkdown } from "./htmlToMarkdown";

describe("htmlToMarkdown", () => {
  it.each([
    ["plain inline text", "  hello   <b>bold</b>  world ", "hello **bold** world"],
    ["marks keep outer spaces outside", "<p>a<strong> b </strong>c<em>  </em>d</p>", "a **b** c d"],
    ["headings and paragraphs", "<h2> Title </h2><p>One</p><p></p><h3></h3><p>Two</p>", "## Title\n\nOne\n\nTwo"],
    ["loose text around blocks", "lead<p>para</p>tail", "lead\n\npara\n\ntail"],
    ["ordered list from start=5", '<ol start="5"><li>five</li><li>six</li></ol>', "5. five\n6. six"],
    ["start 0 or junk counts from 1", '<ol start="0"><li>a</li></ol><ol start="x"><li>b</li></ol>', "1. a\n\n1. b"],
    [
      "nested lists, two spaces a level",
      "<ul><li>top<ul><li>mid<ol><li>deep</li></ol></li></ul></li><li>next</li></ul>",
      "- top\n  - mid\n    1. deep\n- next",
    ],
    ["item with a line break", "<ul><li>one<br>two</li></ul>", "- one  \n  two"],
    ["only li children are items", "<ul><p>x</p><li>y</li></ul>", "- y"],
    [
      "table padded to the longest row, pipes escaped",
      "<table><tr><th>a</th><th>b|c</th></tr><tr><td>1</td></tr><tr></tr></table>",
      "| a | b\\|c |\n| --- | --- |\n| 1 |  |",
    ],
    ["pre with its language", '<pre><code class="language-ts">let x = 1;\n</code></pre>', "```ts\nlet x = 1;\n```"],
    ["pre without a language", "<pre>a\n  b</pre>", "```\na\n  b\n```"],
    ["blockquote", "<blockquote><p>q1</p><p>q2</p></blockquote>", "> q1\n> \n> q2"],
    ["hr", "<p>a</p><hr><p>b</p>", "a\n\n---\n\nb"],
    ["inline code squeezes whitespace", "<p>run <code>  npm   test </code></p>", "run `npm test`"],
    ["strike", "<p><del>gone</del> <s>x</s></p>", "~~gone~~ ~~x~~"],
    ["link", '<a href=" https://e.x/a ">site</a>', "[site](https://e.x/a)"],
    ["link without a label shows its href", '<a href="https://e.x"></a>', "[https://e.x](https://e.x)"],
    ["javascript link keeps only its label", '<a href="javascript:alert(1)">click</a>', "click"],
    ["javascript in any case keeps only its label", '<a href="JavaScript:alert(1)">x</a><a href="\tjavascript:y()">z</a>', "xz"],
    ["link without href", "<a>bare</a>", "bare"],
    ["image", '<img alt=" cat " src="/c.png">', "![cat](/c.png)"],
    ["image without src", '<p>x<img alt="a" src=" "></p>', "x"],
    ["scripts, styles and head go", "<head><title>T</title></head><style>p{}</style><p>keep</p><script>evil()</script>", "keep"],
    ["divs are walked", "<div><div>a</div><div>b</div></div>", "a\n\nb"],
    ["empty", "   ", ""],
  ])("%s", (_name, html, markdown) => {
    expect(htmlToMarkdown(html)).toBe(markdown);
  });
});
