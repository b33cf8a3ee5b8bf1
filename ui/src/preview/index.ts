export { HtmlView, htmlIo, type HtmlViewProps } from "./HtmlView";
export { FilePreview } from "./FilePreview";
export { isHtmlPath, viewFor } from "./viewKind";
