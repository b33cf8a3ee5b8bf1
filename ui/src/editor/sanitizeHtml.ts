// HTML written in notes, made safe to show inside the app's own page. Notes
// come from teammates, so DOMPurify's allow list runs first; the editor's own
// rules follow (asset links, clickable safe anchors).
import DOMPurify from "dompurify";

export type ResolveAsset = (target: string) => string;

const REMOVED_WITH_CONTENT = new Set(["SCRIPT", "STYLE", "LINK", "IFRAME", "OBJECT", "EMBED", "META", "BASE"]);
const URL_ATTRIBUTES = ["href", "src", "xlink:href"];
const OPENABLE = /^(https?:|mailto:)/i;

// Beyond DOMPurify's defaults: nothing may submit, navigate the window,
// animate a link's target, pick its own image source or drive the app's own
// controls by id. The same lists are applied again after DOMPurify, so a
// purifier that lets something through still does not get it shown.
const FORBIDDEN_TAGS = ["form", "animate", "set", "animatemotion", "animatetransform", "animatecolor"];
const FORBIDDEN_ATTRIBUTES = [
  "action", "formaction", "formmethod", "formtarget", "formenctype", "formnovalidate", "form",
  "srcset", "imagesrcset", "ping", "for", "command", "commandfor", "popovertarget", "popovertargetaction",
];
const FORBIDDEN_TAG_SET = new Set(FORBIDDEN_TAGS.map((t) => t.toUpperCase()));
const FORBIDDEN_ATTRIBUTE_SET = new Set(FORBIDDEN_ATTRIBUTES);

export function isUnsafeUrl(value: string): boolean {
  const v = value.replace(/[\u0000-\u0020]/g, "").toLowerCase();
  return (v.startsWith("data:") && !v.startsWith("data:image/")) || v.startsWith("javascript:") || v.startsWith("vbscript:");
}

// The body of `html` parsed as a whole document (the head is dropped),
// passed through DOMPurify's allow list.
function purify(html: string, doc: Document): DocumentFragment | null {
  const view = doc.defaultView;
  if (!view) return null;
  const body = new view.DOMParser().parseFromString(html, "text/html").body.innerHTML;
  return DOMPurify(view).sanitize(body, {
    RETURN_DOM_FRAGMENT: true,
    SANITIZE_NAMED_PROPS: true,
    FORBID_TAGS: FORBIDDEN_TAGS,
    FORBID_ATTR: FORBIDDEN_ATTRIBUTES,
  });
}

function applyRules(root: DocumentFragment, resolveAsset: ResolveAsset): void {
  for (const el of Array.from(root.querySelectorAll("*"))) {
    const tag = el.tagName.toUpperCase();
    if (REMOVED_WITH_CONTENT.has(tag)) {
      el.remove();
      continue;
    }
    if (FORBIDDEN_TAG_SET.has(tag)) {
      el.replaceWith(...(tag === "FORM" ? Array.from(el.childNodes) : []));
      continue;
    }
    for (const attr of Array.from(el.attributes)) {
      const name = attr.name.toLowerCase();
      if (name.startsWith("on") || name === "style" || FORBIDDEN_ATTRIBUTE_SET.has(name)) el.removeAttribute(attr.name);
      else if (URL_ATTRIBUTES.includes(name) && isUnsafeUrl(attr.value)) el.removeAttribute(attr.name);
    }
    if (tag === "IMG") {
      const src = el.getAttribute("src");
      if (src) el.setAttribute("src", resolveAsset(src));
    }
    // Areas navigate like anchors; neither may move the app's own window.
    if (tag === "A" || tag === "AREA") {
      const href = el.getAttribute("href") ?? el.getAttribute("xlink:href");
      el.removeAttribute("href");
      el.removeAttribute("xlink:href");
      if (href !== null && OPENABLE.test(href)) {
        el.setAttribute("data-href", href);
        el.classList.add("cm-md-link");
      }
    }
  }
}

export function sanitizeHtml(container: HTMLElement, html: string, resolveAsset: ResolveAsset = (t) => t): void {
  const fragment = purify(html, container.ownerDocument);
  if (!fragment) {
    container.replaceChildren();
    return;
  }
  applyRules(fragment, resolveAsset);
  container.replaceChildren(fragment);
}
