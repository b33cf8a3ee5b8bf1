// An HTML file of the vault: rendered in a fully sandboxed frame, with its
// source editable as plain text and saved like a note.
import { useEffect, useRef, useState } from "react";
import { onFilesChanged, readNote, writeNote } from "../commands";

export interface HtmlViewProps {
  path: string;
  // the draft differs from the saved text (or no longer does)
  onDirtyChange?(dirty: boolean): void;
  // another file was asked for while the draft is unsaved
  pendingPath?: string | null;
  onDiscard?(): void;
  onKeepEditing?(): void;
}

export interface HtmlIo {
  read(path: string): Promise<string>;
  write(path: string, content: string): Promise<unknown>;
  onFilesChanged: typeof onFilesChanged;
}

export const htmlIo: HtmlIo = {
  read: (path) => readNote(path, null),
  write: (path, content) => writeNote(path, content, null),
  onFilesChanged,
};

export function HtmlView({ path, onDirtyChange, pendingPath = null, onDiscard, onKeepEditing }: HtmlViewProps) {
  const [tab, setTab] = useState<"preview" | "source">("preview");
  const [loaded, setLoaded] = useState<string | null>(null);
  const [draft, setDraft] = useState("");
  const dirty = loaded !== null && draft !== loaded;
  const dirtyRef = useRef(false);
  dirtyRef.current = dirty;

  useEffect(() => {
    let live = true;
    setTab("preview");
    setLoaded(null);
    setDraft("");
    const load = () =>
      htmlIo.read(path).then(
        (text) => {
          if (!live) return;
          setLoaded(text);
          setDraft(text);
        },
        (e) => {
          console.error("read html failed", e);
          if (!live) return;
          setLoaded("");
          setDraft("");
        },
      );
    void load();
    let unlisten: (() => void) | null = null;
    void htmlIo
      .onFilesChanged((changes) => {
        if (!live || dirtyRef.current) return;
        if (changes.some((c) => c.path === path && c.kind === "modified")) void load();
      })
      .then((u) => {
        if (live) unlisten = u;
        else u();
      })
      .catch(() => {});
    return () => {
      live = false;
      unlisten?.();
    };
  }, [path]);

  useEffect(() => onDirtyChange?.(dirty), [dirty]); // eslint-disable-line react-hooks/exhaustive-deps

  const save = async () => {
    const text = draft;
    try {
      await htmlIo.write(path, text);
      setLoaded(text);
    } catch (e) {
      console.error("save html failed", e);
    }
  };

  if (loaded === null) return <div className="editor-empty">Loading…</div>;
  return (
    <div className="html-view">
      <div className="html-toolbar">
        <div className="segmented html-tabs">
          <button type="button" className={tab === "preview" ? "active" : ""} onClick={() => setTab("preview")}>
            Preview
          </button>
          <button type="button" className={tab === "source" ? "active" : ""} onClick={() => setTab("source")}>
            Source
          </button>
        </div>
        {tab === "source" && (
          <button type="button" className="primary sm" disabled={!dirty} onClick={() => void save()}>
            {dirty ? "Save" : "Saved"}
          </button>
        )}
      </div>
      {tab === "preview" ? (
        <iframe className="html-frame" title={path} sandbox="" srcDoc={loaded} />
      ) : (
        <textarea
          className="html-source"
          spellCheck={false}
          value={draft}
          onChange={(e) => setDraft(e.target.value)}
          onKeyDown={(e) => {
            if ((e.ctrlKey || e.metaKey) && e.key.toLowerCase() === "s") {
              e.preventDefault();
              e.stopPropagation();
              void save();
            }
          }}
        />
      )}
      {pendingPath !== null && dirty && (
        <div className="modal-backdrop">
          <div className="modal html-discard" role="alertdialog" aria-modal="true" aria-labelledby="html-discard-title">
            <h2 id="html-discard-title">Discard unsaved changes?</h2>
            <p>Your changes to “{path}” haven’t been saved.</p>
            <div className="html-discard-actions">
              <button type="button" className="ghost" onClick={onKeepEditing}>
                Keep editing
              </button>
              <button type="button" className="danger" onClick={onDiscard}>
                Discard changes
              </button>
            </div>
          </div>
        </div>
      )}
    </div>
  );
}
