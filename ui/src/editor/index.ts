// The markdown editor's pieces. The editor pane composes them in its fixed
// order; each piece is a function giving an extension, except the two
// completion sources, which go together into autocompletion's `override`.
export { CHANGE_TAGS } from "./changeTags";
export { fileKind, type FileKind } from "./fileKind";
export { formattingKeymap, toggleMarker, insertLink, MARKERS } from "./formatting";
export { listKeymap, continueList, parseListLine, indentListOrInsertSpaces, outdentLines, type ListLine } from "./lists";
export { blockLineStyles } from "./blockLineStyles";
export { taskCheckboxes, TaskCheckboxWidget } from "./taskCheckboxes";
export { livePreview, type LivePreviewOptions } from "./preview/livePreview";
export { HtmlBlockWidget, ImageWidget, PdfWidget, TableWidget, BulletWidget } from "./preview/widgets";
export { parseTable } from "./preview/parseTable";
export { sanitizeHtml, type ResolveAsset } from "./sanitizeHtml";
export { tripleClickSelection } from "./tripleClick";
export { slashCompletion, SLASH_COMMANDS } from "./slashMenu";
export { editorSearchKeymap } from "./searchKeys";
export { editorTheme } from "./editorTheme";
export { markdownHighlightStyle } from "./markdownHighlightStyle";
export { wikilinkCompletion } from "./wikilinks/wikilinkCompletion";
export { wikilinkMarks } from "./wikilinks/wikilinkMarks";
export { wikilinkTargetAt } from "./wikilinks/wikilinkTargetAt";
export { wikilinkPattern } from "./wikilinks/wikilinkPattern";
export type { WikilinkOptions, WikilinkTitle } from "./wikilinks/types";
