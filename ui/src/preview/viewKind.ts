// Which view shows an open vault file.
import { fileKind } from "../editor/fileKind";

export const isHtmlPath = (path: string) => /\.html?$/i.test(path);

export function viewFor(path: string | null): "none" | "html" | "preview" | "editor" {
  if (path === null) return "none";
  if (isHtmlPath(path)) return "html";
  if (fileKind(path)) return "preview";
  return "editor";
}
