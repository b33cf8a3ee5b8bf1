// An older version of the open note, shown read-only over the editor.
import { EditorView } from "@codemirror/view";
import { useEffect, useRef } from "react";
import { relativeTime } from "../../components/relativeTime";
import { useApp } from "../../store";
import { makeAssetResolver } from "./assetResolver";
import { createEditorState, readOnlyExtensions } from "./extensions";

export function versionPillText(createdAt: unknown, now = Date.now()): string {
  const when = typeof createdAt === "number" || typeof createdAt === "string" ? relativeTime(createdAt, now) : "—";
  return `Viewing version from ${when} — read-only`;
}

export function VersionOverlay({ notePath }: { notePath: string }) {
  const preview = useApp((s) => s.versionPreview);
  const versions = useApp((s) => s.noteVersions);
  const vaultPath = useApp((s) => s.vault?.path ?? null);
  const host = useRef<HTMLDivElement>(null);
  const content = preview?.content ?? null;
  useEffect(() => {
    if (content === null || !host.current) return;
    const view = new EditorView({
      state: createEditorState({
        doc: content,
        collab: false,
        getTitles: () => useApp.getState().titles,
        onNavigate: () => {},
        resolveAsset: makeAssetResolver(vaultPath, notePath),
        extraExtensions: [readOnlyExtensions(true)],
      }),
      parent: host.current,
    });
    return () => view.destroy();
  }, [content, preview?.versionId, notePath, vaultPath]);
  if (!preview) return null;
  const version = (versions ?? []).find((v) => String(v.id) === preview.versionId);
  return (
    <div className="version-preview">
      <div className="version-preview-pill" role="status">
        {versionPillText(version?.createdAt)}
      </div>
      <div className="version-preview-host" ref={host} />
    </div>
  );
}
