// The widgets the live preview draws in place of markdown source. Each
// compares equal by its inputs, so unchanged ones keep their DOM.
import { WidgetType } from "@codemirror/view";
import { sanitizeHtml, type ResolveAsset } from "../sanitizeHtml";
import { parseTable } from "./parseTable";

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
  constructor(readonly src: string, readonly alt: string) {
    super();
  }
  override eq(other: ImageWidget): boolean {
    return other.src === this.src && other.alt === this.alt;
  }
  toDOM(): HTMLElement {
    const img = document.createElement("img");
    img.className = "cm-md-img";
    img.src = this.src;
    if (this.alt) img.alt = this.alt;
    return img;
  }
  override ignoreEvent(): boolean {
    return false;
  }
}

export class PdfWidget extends WidgetType {
  constructor(readonly src: string, readonly title: string) {
    super();
  }
  override eq(other: PdfWidget): boolean {
    return other.src === this.src;
  }
  toDOM(): HTMLElement {
    const div = document.createElement("div");
    div.className = "cm-md-pdf";
    const frame = document.createElement("iframe");
    frame.className = "cm-md-pdf-frame";
    frame.src = this.src;
    frame.title = this.title || "PDF";
    div.appendChild(frame);
    return div;
  }
  override get estimatedHeight(): number {
    return 500;
  }
  override ignoreEvent(): boolean {
    return true;
  }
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
