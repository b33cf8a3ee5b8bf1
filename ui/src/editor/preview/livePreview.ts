// The live preview: block widgets from the state, inline decorations from
// the visible ranges.
import type { Extension } from "@codemirror/state";
import type { ResolveAsset } from "../sanitizeHtml";
import { blockPreview } from "./blockPreview";
import { inlinePreview } from "./inlinePreview";

export interface LivePreviewOptions {
  resolveAsset?: ResolveAsset;
}

export function livePreview(options: LivePreviewOptions = {}): Extension {
  const resolveAsset = options.resolveAsset ?? ((target: string) => target);
  return [blockPreview(resolveAsset), inlinePreview(resolveAsset)];
}
