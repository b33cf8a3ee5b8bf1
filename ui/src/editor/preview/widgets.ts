// The widgets the live preview draws in place of markdown source. Each
// compares equal by its inputs, so unchanged ones keep their DOM.
import { WidgetType } from "@codemirror/view";
import { sanitizeHtml, type ResolveAsset } from "../sanitizeHtml";
import { parseTable } from "./parseTable";
import { PDF_FRAME_SANDBOX, type PdfEmbed } from "./pdfEmbed";

export class HtmlBlockWidget extends WidgetType {
  constructor(readonly html: string, readonly resolveAsset: ResolveAsset) {
    super();
  }
  override eq(other: HtmlBlockWidget): boolean {
    return other.html === this.html;
  }
  toDOM(): HTMLElement {
    const div = document.createElement("div");
    div.className = "cm-md-html";
    sanitizeHtml(div, this.html, this.resolveAsset);
    return div;
  }
  // A click inside moves the caret into the block, which shows its source.
  override ignoreEvent(): boolean {
    return false;
  }
}

export class ImageWidget extends WidgetType {
  // `target` is the link as written in the note, shown when the image does not load
  constructor(readonly src: string, readonly alt: string, readonly target = src) {
    super();
  }
  override eq(other: ImageWidget): boolean {
    return other.src === this.src && other.alt === this.alt && other.target === this.target;
  }
  toDOM(): HTMLElement {
    const wrap = document.createElement("span");
    wrap.className = "cm-md-img-wrap";
    const img = document.createElement("img");
    img.className = "cm-md-img";
    img.src = this.src;
    if (this.alt) img.alt = this.alt;
    img.addEventListener("error", () => img.replaceWith(missingImage(this.alt, this.target)), { once: true });
    wrap.appendChild(img);
    return wrap;
  }
  override ignoreEvent(): boolean {
    return false;
  }
}

// What stands in for an image that did not load: its text and its target,
// so the reader sees what is missing instead of a bare broken icon.
export function missingImage(alt: string, target: string): HTMLElement {
  const box = document.createElement("span");
  box.className = "cm-md-img-missing";
  box.title = target;
  box.setAttribute("role", "img");
  box.setAttribute("aria-label", alt ? `${alt} (${target}) could not be loaded` : `${target} could not be loaded`);
  if (alt) {
    const text = document.createElement("span");
    text.className = "cm-md-img-missing-alt";
    text.textContent = alt;
    box.appendChild(text);
  }
  const where = document.createElement("span");
  where.className = "cm-md-img-missing-target";
  where.textContent = target;
  box.appendChild(where);
  return box;
}

// A PDF embed: a sandboxed frame for a PDF of the vault, otherwise a link or
// a notice naming what was not shown (see pdfEmbed).
export class PdfWidget extends WidgetType {
  constructor(readonly embed: PdfEmbed, readonly title: string) {
    super();
  }
  override eq(other: PdfWidget): boolean {
    return samePdfEmbed(other.embed, this.embed);
  }
  toDOM(): HTMLElement {
    const e = this.embed;
    if (e.kind === "frame") {
      const div = document.createElement("div");
      div.className = "cm-md-pdf";
      const frame = document.createElement("iframe");
      frame.className = "cm-md-pdf-frame";
      frame.setAttribute("sandbox", PDF_FRAME_SANDBOX);
      frame.src = e.src;
      frame.title = this.title || "PDF";
      div.appendChild(frame);
      return div;
    }
    const span = document.createElement("span");
    if (e.kind === "link") {
      span.className = "cm-md-link cm-md-pdf-link";
      span.setAttribute("data-href", e.href);
      span.textContent = this.title || e.href;
    } else {
      span.className = "cm-md-pdf-notice";
      span.textContent = `PDF not shown: ${e.target.length > 120 ? `${e.target.slice(0, 120)}…` : e.target}`;
    }
    return span;
  }
  override get estimatedHeight(): number {
    return this.embed.kind === "frame" ? 500 : -1;
  }
  // The frame keeps its events; a link's press reaches the preview's handler.
  override ignoreEvent(): boolean {
    return this.embed.kind === "frame";
  }
}

function samePdfEmbed(a: PdfEmbed, b: PdfEmbed): boolean {
  if (a.kind === "frame" && b.kind === "frame") return a.src === b.src;
  if (a.kind === "link" && b.kind === "link") return a.href === b.href;
  return a.kind === "notice" && b.kind === "notice" && a.target === b.target;
}

export class TableWidget extends WidgetType {
  constructor(readonly source: string) {
    super();
  }
  override eq(other: TableWidget): boolean {
    return other.source === this.source;
  }
  toDOM(): HTMLElement {
    const { header, rows } = parseTable(this.source);
    const wrap = document.createElement("div");
    wrap.className = "cm-md-table";
    const table = document.createElement("table");
    const row = (cells: string[], tag: "th" | "td") => {
      const tr = document.createElement("tr");
      for (const text of cells) {
        const cell = document.createElement(tag);
        const div = document.createElement("div");
        div.className = "cm-md-cell";
        div.textContent = text;
        cell.appendChild(div);
        tr.appendChild(cell);
      }
      return tr;
    };
    if (header) {
      const thead = document.createElement("thead");
      thead.appendChild(row(header, "th"));
      table.appendChild(thead);
      if (rows.length) {
        const tbody = document.createElement("tbody");
        rows.forEach((r) => tbody.appendChild(row(r, "td")));
        table.appendChild(tbody);
      }
    } else {
      rows.forEach((r) => table.appendChild(row(r, "td")));
    }
    wrap.appendChild(table);
    return wrap;
  }
  override get estimatedHeight(): number {
    return 32 * this.source.split("\n").length;
  }
  override ignoreEvent(): boolean {
    return false;
  }
}

export class BulletWidget extends WidgetType {
  override eq(other: WidgetType): boolean {
    return other instanceof BulletWidget;
  }
  toDOM(): HTMLElement {
    const span = document.createElement("span");
    span.className = "cm-bullet";
    span.textContent = "•";
    return span;
  }
}
