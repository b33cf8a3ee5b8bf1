// The vault settings tab that imports files and folders and exports the vault.
import { useState } from "react";
import { exportPath, importPaths, pickFiles, pickFolder } from "../commands";
import { useApp } from "../store";
import "./sidebar.css";

type Running = "files" | "folder" | "export" | null;

interface ImportResult {
  files: number;
  skipped: number;
}

// The tab's own summary ends with a full stop and says 0 files rather than nothing.
export function importResultText(r: ImportResult): string {
  let text = `Imported ${r.files} file${r.files === 1 ? "" : "s"}`;
  if (r.skipped > 0) text += ` · ${r.skipped} skipped`;
  return `${text}.`;
}

export function ImportExportTab() {
  const [running, setRunning] = useState<Running>(null);
  const [result, setResult] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);

  const run = async (kind: Exclude<Running, null>, work: () => Promise<string | null>) => {
    setRunning(kind);
    setResult(null);
    setError(null);
    try {
      setResult(await work());
    } catch (e) {
      setError(e instanceof Error ? e.message : String(e));
    } finally {
      setRunning(null);
    }
  };
  const epoch = () => useApp.getState().vault?.epoch ?? null;
  const importFrom = async (sources: string[] | null) => {
    if (!sources || sources.length === 0) return null;
    const r = (await importPaths("", sources, epoch())) as ImportResult;
    const s = useApp.getState();
    await Promise.all([s.refreshTree(), s.refreshTitles()]);
    return importResultText(r);
  };

  const label = (kind: Exclude<Running, null>, idle: string) =>
    running === kind ? (kind === "export" ? "Exporting…" : "Importing…") : idle;

  return (
    <div className="io-tab">
      <section>
        <h3>Import</h3>
        <p>
          Bring existing files and folders into this vault — any format. Markdown and text become notes; everything else
          is kept as-is, with its folder structure. Existing names are never overwritten.
        </p>
        <div className="io-actions">
          <button type="button" disabled={running !== null} onClick={() => void run("files", async () => importFrom(await pickFiles()))}>
            {label("files", "Import files…")}
          </button>
          <button
            type="button"
            disabled={running !== null}
            onClick={() =>
              void run("folder", async () => {
                const folder = await pickFolder();
                return importFrom(folder ? [folder] : null);
              })
            }
          >
            {label("folder", "Import folder…")}
          </button>
        </div>
        <p className="settings-hint">You can also right-click any folder in the sidebar, or drag files straight onto it.</p>
      </section>
      <section>
        <h3>Export</h3>
        <p>
          Save a copy of this whole vault to a folder on your computer. The hidden <code>.context</code> index is skipped.
        </p>
        <button
          type="button"
          disabled={running !== null}
          onClick={() =>
            void run("export", async () => {
              const dest = await pickFolder();
              if (!dest) return null;
              await exportPath("", dest, epoch());
              return "Exported the vault.";
            })
          }
        >
          {label("export", "Export entire vault…")}
        </button>
      </section>
      {result && <p className="io-result">{result}</p>}
      {error && <p className="auth-error">{error}</p>}
    </div>
  );
}
