// What a decoration draws: its widget and its mark class, read from the
// fields CodeMirror keeps on the decoration itself.
import type { Decoration, WidgetType } from "@codemirror/view";

export function decorationParts(d: Decoration): { widget: WidgetType | null; className: string | null } {
  const parts = d as unknown as { widget?: WidgetType | null; class?: string };
  return { widget: parts.widget ?? null, className: parts.class || null };
}
