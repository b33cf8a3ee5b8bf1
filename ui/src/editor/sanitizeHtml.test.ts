// @vitest-environment happy-dom
import { describe, expect, it, vi } from "vitest";
import { sanitizeHtml } from "./sanitizeHtml";

// DOMPurify does not work under happy-dom (it keeps scripts there), so in
// Node it lets everything through: these cases show the editor's own rules,
// which hold even when the allow list misses something. The allow list
// itself is shown in the real engine by the end-to-end editor suite.
vi.mock("dompurify", () => ({
  default: () => ({
    sanitize: (html: string) => {
      const t = document.createElement("template");
      t.innerHTML = html;
      return t.content;
    },
  }),
}));

function render(html: string, resolveAsset?: (t: string) => string): HTMLElement {
  const div = document.createElement("div");
  sanitizeHtml(div, html, resolveAsset);
  return div;
}

describe("sanitizeHtml: the editor's own rules", () => {
  it.each([
    ["img with a data URL of an HTML document loses its src", `<img src="data:text/html,<b>x</b>">`, "img", "src", null],
    ["img with a PNG data URL keeps it", `<img src="data:image/png;base64,AAAA">`, "img", "src", "data:image/png;base64,AAAA"],
    ["mixed-case javascript: href is removed", `<a href="JaVaScRiPt:alert(1)">x</a>`, "a", "data-href", null],
    ["control characters before javascript: do not hide it", `<img src="\u0001 java\tscript:alert(1)">`, "img", "src", null],
    ["https anchor becomes clickable", `<a href="https://example.org/a">x</a>`, "a.cm-md-link", "data-href", "https://example.org/a"],
    ["mailto anchor becomes clickable", `<a href="MAILTO:me@example.org">x</a>`, "a.cm-md-link", "data-href", "MAILTO:me@example.org"],
  ])("%s", (_, html, selector, attr, want) => {
    const el = render(html).querySelector(selector);
    expect(el).not.toBeNull();
    expect(el!.getAttribute(attr)).toBe(want);
  });

  it("an anchor to a relative note path is plain text", () => {
    const a = render(`<a href="notes/plan.md">plan</a>`).querySelector("a")!;
    expect(a.hasAttribute("href")).toBe(false);
    expect(a.hasAttribute("data-href")).toBe(false);
    expect(a.classList.contains("cm-md-link")).toBe(false);
    expect(a.textContent).toBe("plan");
  });

  it("every anchor loses its href", () => {
    const out = render(`<a href="https://x.org">a</a><a href="#top">b</a>`);
    expect(out.querySelectorAll("[href]").length).toBe(0);
  });

  it("drops scripts, styles, frames and event and style attributes", () => {
    const out = render(
      `<p onclick="x()" style="color:red" ONMOUSEOVER="y()">t</p><script>z()</script><style>p{}</style>` +
        `<iframe srcdoc="<p>x</p>"></iframe><object data="x"></object><embed src="x"><meta http-equiv="refresh" content="0">`,
    );
    expect(out.innerHTML).toBe("<p>t</p>");
  });

  it("image sources go through resolveAsset", () => {
    const out = render(`<img src="pics/a.png"><img src="">`, (t) => `asset://vault/${t}`);
    const imgs = out.querySelectorAll("img");
    expect(imgs[0].getAttribute("src")).toBe("asset://vault/pics/a.png");
    expect(imgs[1].getAttribute("src")).toBe("");
  });

  it("keeps only the body's content", () => {
    const out = render(`<html><head><title>T</title></head><body><h1>Hi</h1></body></html>`);
    expect(out.innerHTML).toBe("<h1>Hi</h1>");
  });
});

// Beyond the rules above: nothing in a teammate's note may submit a form,
// navigate the app's window or pick an unchecked image source.
describe("sanitizeHtml: what the allow list also removes", () => {
  it.each([
    ["form with an action", `<form action="https://evil.example/"><button>go</button></form>`, "form, [action]"],
    ["formaction on a button", `<button formaction="https://evil.example/">go</button>`, "[formaction]"],
    ["area with an href", `<map name="m"><area href="https://evil.example/" shape="rect" coords="0,0,9,9"></map>`, "area[href]"],
    [
      "svg animate that rewrites a link's href",
      `<svg><a><animate attributeName="href" values="javascript:alert(1)"/><text>x</text></a></svg>`,
      "animate",
    ],
    ["svg set on a link", `<svg><a><set attributeName="href" to="javascript:alert(1)"/></a></svg>`, "set"],
    ["srcset beside a checked src", `<img src="a.png" srcset="https://tracker.example/p.png 2x">`, "[srcset]"],
    ["svg anchor's xlink:href", `<svg><a xlink:href="https://x.org"><text>x</text></a></svg>`, "[href], [xlink\\:href]"],
    ["label that clicks the app's own controls", `<label for="app-button">x</label>`, "[for]"],
  ])("%s", (_, html, selector) => {
    expect(render(html).querySelector(selector)).toBeNull();
  });

  it("an area to an https address is opened like an anchor", () => {
    const area = render(`<map name="m"><area href="https://example.org/" shape="rect" coords="0,0,9,9"></map>`).querySelector("area");
    expect(area?.getAttribute("data-href")).toBe("https://example.org/");
  });

});
