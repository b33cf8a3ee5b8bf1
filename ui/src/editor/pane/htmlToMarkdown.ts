// Rich clipboard HTML as markdown: headings, paragraphs, lists, tables,
// quotes, code and the common inline marks. Everything else keeps its text.

const BLOCK_TAGS = new Set(
  "ADDRESS ARTICLE ASIDE BLOCKQUOTE DETAILS DIV DL DD DT FIELDSET FIGCAPTION FIGURE FOOTER FORM H1 H2 H3 H4 H5 H6 HEADER HR LI MAIN NAV OL P PRE SECTION TABLE UL".split(
    " ",
  ),
);

const ELEMENT = 1;
const TEXT = 3;

const isBlock = (n: Node): n is Element => n.nodeType === ELEMENT && BLOCK_TAGS.has((n as Element).tagName.toUpperCase());
const tag = (el: Element) => el.tagName.toUpperCase();

function wrap(content: string, marker: string): string {
  if (!/\S/.test(content)) return content;
  const lead = content.match(/^\s*/)![0];
  const trail = content.match(/\s*$/)![0];
  return lead + marker + content.slice(lead.length, content.length - trail.length) + marker + trail;
}

function childrenInline(node: Node): string {
  let out = "";
  node.childNodes.forEach((c) => (out += inline(c)));
  return out;
}

function inline(node: Node): string {
  if (node.nodeType === TEXT) return (node.nodeValue ?? "").replace(/[\t\r\n ]+/g, " ");
  if (node.nodeType !== ELEMENT) return "";
  const el = node as Element;
  switch (tag(el)) {
    case "STRONG":
    case "B":
      return wrap(childrenInline(el), "**");
    case "EM":
    case "I":
      return wrap(childrenInline(el), "*");
    case "S":
    case "DEL":
    case "STRIKE":
      return wrap(childrenInline(el), "~~");
    case "CODE":
    case "KBD":
    case "SAMP":
      return "`" + (el.textContent ?? "").replace(/\s+/g, " ").trim() + "`";
    case "BR":
      return "  \n";
    case "A": {
      const href = (el.getAttribute("href") ?? "").trim();
      const label = childrenInline(el).trim() || href;
      // any letter case, and after the blanks and control characters browsers skip
      if (!href || /^[\u0000-\u0020]*javascript:/i.test(href)) return label;
      return `[${label}](${href})`;
    }
    case "IMG": {
      const src = (el.getAttribute("src") ?? "").trim();
      if (!src) return "";
      return `![${(el.getAttribute("alt") ?? "").trim()}](${src})`;
    }
    default:
      return childrenInline(el);
  }
}

function blocksOf(el: Node): string[] {
  const blocks: string[] = [];
  let buffer = "";
  const close = () => {
    const t = buffer.trim();
    if (t) blocks.push(t);
    buffer = "";
  };
  el.childNodes.forEach((child) => {
    if (isBlock(child)) {
      close();
      blocks.push(...blockElement(child));
    } else buffer += inline(child);
  });
  close();
  return blocks;
}

function list(el: Element, depth: number): string | null {
  const ordered = tag(el) === "OL";
  let n = 1;
  if (ordered) {
    const start = parseInt(el.getAttribute("start") ?? "", 10);
    n = Number.isFinite(start) && start !== 0 ? start : 1;
  }
  const indent = "  ".repeat(depth);
  const rest = "  ".repeat(depth + 1);
  const items: string[] = [];
  for (const li of Array.from(el.children)) {
    if (tag(li) !== "LI") continue;
    let text = "";
    const nested: string[] = [];
    li.childNodes.forEach((c) => {
      if (c.nodeType === ELEMENT && (tag(c as Element) === "UL" || tag(c as Element) === "OL")) {
        const sub = list(c as Element, depth + 1);
        if (sub) nested.push(sub);
      } else if (isBlock(c)) text += blockElement(c).join("\n\n");
      else text += inline(c);
    });
    const lines = text.replace(/\n{2,}/g, "\n").trim().split("\n");
    const marker = ordered ? `${n++}. ` : "- ";
    const out = [indent + marker + lines[0], ...lines.slice(1).map((l) => rest + l), ...nested];
    items.push(out.join("\n"));
  }
  return items.length ? items.join("\n") : null;
}

function table(el: Element): string | null {
  const rows: string[][] = [];
  for (const tr of Array.from(el.querySelectorAll("tr"))) {
    const cells = Array.from(tr.children)
      .filter((c) => tag(c) === "TH" || tag(c) === "TD")
      .map((c) => inline(c).replace(/\|/g, "\\|").replace(/\n/g, " ").trim());
    if (cells.length) rows.push(cells);
  }
  if (!rows.length) return null;
  const width = Math.max(...rows.map((r) => r.length));
  const line = (cells: string[]) => "| " + [...cells, ...Array(width - cells.length).fill("")].join(" | ") + " |";
  return [line(rows[0]), line(Array(width).fill("---")), ...rows.slice(1).map(line)].join("\n");
}

function blockElement(el: Element): string[] {
  const t = tag(el);
  if (/^H[1-6]$/.test(t)) {
    const text = childrenInline(el).trim();
    return text ? ["#".repeat(Number(t[1])) + " " + text] : [];
  }
  switch (t) {
    case "HR":
      return ["---"];
    case "PRE": {
      const code = el.querySelector("code");
      const lang = code?.getAttribute("class")?.match(/language-([A-Za-z0-9_-]+)/)?.[1] ?? "";
      const body = (el.textContent ?? "").replace(/\n$/, "");
      return ["```" + lang + "\n" + body + "\n```"];
    }
    case "BLOCKQUOTE": {
      const inner = blocksOf(el).join("\n\n");
      return inner ? [inner.split("\n").map((l) => "> " + l).join("\n")] : [];
    }
    case "UL":
    case "OL": {
      const l = list(el, 0);
      return l ? [l] : [];
    }
    case "TABLE": {
      const tb = table(el);
      return tb ? [tb] : [];
    }
    case "P":
    case "FIGCAPTION": {
      const text = childrenInline(el).trim();
      return text ? [text] : [];
    }
    default:
      return blocksOf(el);
  }
}

export function htmlToMarkdown(html: string): string {
  let doc: Document;
  try {
    doc = new DOMParser().parseFromString(html, "text/html");
  } catch {
    return "";
  }
  const body = doc.body;
  if (!body) return "";
  doc.querySelectorAll("script, style, noscript, head").forEach((n) => n.remove());
  const hasBlock = Array.from(body.childNodes).some(isBlock);
  const blocks = hasBlock ? blocksOf(body) : [childrenInline(body).trim()].filter(Boolean);
  return blocks.join("\n\n").replace(/\n{3,}/g, "\n\n").trim();
}
