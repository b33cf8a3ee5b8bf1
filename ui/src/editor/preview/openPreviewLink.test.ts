// @vitest-environment happy-dom
import { beforeEach, describe, expect, it, vi } from "vitest";

const opened: string[] = [];
vi.mock("../../commands", () => ({
  openExternalUrl: (url: string) => {
    opened.push(url);
    return Promise.resolve(null);
  },
}));

const { openPreviewLink } = await import("./inlinePreview");

function press(html: string, selector: string) {
  const root = document.createElement("div");
  root.innerHTML = html;
  const target = root.querySelector(selector)!;
  const event = new MouseEvent("mousedown", { bubbles: true, cancelable: true });
  Object.defineProperty(event, "target", { value: target });
  return { handled: openPreviewLink(event), prevented: event.defaultPrevented };
}

describe("a press on a preview link", () => {
  beforeEach(() => void (opened.length = 0));

  it.each([
    ["a markdown link mark", `<span class="cm-md-link" data-href="https://example.org/a">x</span>`, "span", "https://example.org/a"],
    ["inside it", `<span class="cm-md-link" data-href="mailto:a@b.c"><em>x</em></span>`, "em", "mailto:a@b.c"],
    ["an anchor in rendered HTML", `<div class="cm-md-html"><a class="cm-md-link" data-href="https://x.org">x</a></div>`, "a", "https://x.org"],
  ])("%s opens it with the system handler and keeps the caret", (_, html, selector, url) => {
    expect(press(html, selector)).toEqual({ handled: true, prevented: true });
    expect(opened).toEqual([url]);
  });

  it.each([
    ["plain text", `<span>x</span>`, "span"],
    ["an anchor the sanitiser left without a target", `<div class="cm-md-html"><a>x</a></div>`, "a"],
  ])("%s is left to the editor", (_, html, selector) => {
    expect(press(html, selector)).toEqual({ handled: false, prevented: false });
    expect(opened).toEqual([]);
  });
});
