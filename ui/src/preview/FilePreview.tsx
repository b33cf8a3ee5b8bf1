// An image or a PDF of the vault, shown straight from the vault folder.
import { useEffect, useState } from "react";
import { fileKind } from "../editor/fileKind";
import { localFileUrl, makeAssetResolver } from "../editor/pane/assetResolver";
import { PDF_FRAME_SANDBOX, pdfEmbed } from "../editor/preview/pdfEmbed";
import { useApp } from "../store";

export function FilePreview({ path }: { path: string }) {
  const vaultPath = useApp((s) => s.vault?.path ?? null);
  const [failed, setFailed] = useState(false);
  useEffect(() => setFailed(false), [path]);
  const kind = fileKind(path);
  const name = path.split("/").pop() ?? path;
  if (!vaultPath || !kind) return <div className="editor-empty">Can't preview this file.</div>;
  const src = localFileUrl(vaultPath.replace(/\/$/, "") + "/" + path);
  return (
    <div className={`file-preview file-preview-${kind}`}>
      <div className="file-preview-body">
        {kind === "pdf" ? (
          <PdfFrame vaultPath={vaultPath} path={path} name={name} />
        ) : failed ? (
          <div className="editor-empty">Couldn't load {name}.</div>
        ) : (
          <img className="file-preview-img" alt={name} src={src} onError={() => setFailed(true)} />
        )}
      </div>
    </div>
  );
}

// The same rule as a PDF embedded in a note: only a file of the vault is framed.
function PdfFrame({ vaultPath, path, name }: { vaultPath: string; path: string; name: string }) {
  const embed = pdfEmbed(`/${path}`, makeAssetResolver(vaultPath, path));
  if (embed.kind !== "frame") return <div className="editor-empty">Can't preview this file.</div>;
  return <iframe className="file-preview-frame" title={name} sandbox={PDF_FRAME_SANDBOX} src={embed.src} />;
}
