// One row of the file tree.
import { useEffect, useRef } from "react";
import type { NodeRendererProps } from "react-arborist";
import { ICONS, Spinner } from "../components";
import { LOCK_TITLES, treeLockAt } from "../sharing/lockLevels";
import { syncBadge } from "../sharing/syncIndex";
import { TreePresence, TreeSyncBadge } from "../sharing/TreeBadges";
import { rowViewers } from "../sharing/viewers";
import type { TreeNode } from "../store/types";
import { CodeFile, FolderClosed, FolderOpen, MoreDots, NoteFile } from "./glyphs";
import { colorValue } from "./palette";
import { displayName, parentOf } from "./treeOrder";
import { useTreeView } from "./viewContext";

function RenameField({ node, data }: { node: NodeRendererProps<TreeNode>["node"]; data: TreeNode }) {
  const ref = useRef<HTMLInputElement>(null);
  const done = useRef(false);
  useEffect(() => {
    ref.current?.focus();
    ref.current?.select();
  }, []);
  const submit = (value: string) => {
    if (done.current) return;
    done.current = true;
    node.submit(value);
  };
  return (
    <input
      ref={ref}
      className="tree-rename"
      defaultValue={displayName(data)}
      aria-label="Name"
      onClick={(e) => e.stopPropagation()}
      onPointerDown={(e) => e.stopPropagation()}
      onKeyDown={(e) => {
        e.stopPropagation();
        if (e.key === "Enter") submit(e.currentTarget.value);
        else if (e.key === "Escape") {
          done.current = true;
          node.reset();
        }
      }}
      onBlur={(e) => submit(e.currentTarget.value)}
    />
  );
}

export function TreeRow({ node, style }: NodeRendererProps<TreeNode>) {
  const view = useTreeView();
  const data = view.nodeAt(node.data);
  const path = data.path;
  const isDir = data.isDir;
  const opening = view.openingPath === path;
  const color = colorValue(view.itemColors[path]);
  const lock = treeLockAt(view.locks, path);
  const empty = isDir && data.childrenLoaded && (data.children?.length ?? 0) === 0;
  const checked = view.selected.has(path);
  const name = displayName(data);

  const classes = ["tree-row"];
  if (!isDir && view.openPath === path) classes.push("selected");
  if (isDir) classes.push("is-dir");
  if (view.intoFolder === path) classes.push("drop-target");
  if (view.dragPath === path) classes.push("dragging");
  if (checked) classes.push("checked");
  if (opening) classes.push("opening");
  if (empty) classes.push("is-empty");
  if (view.menuPath === path) classes.push("menu-open");

  const glyph = opening ? (
    <Spinner size="xs" />
  ) : isDir ? (
    node.isOpen && !empty ? <FolderOpen /> : <FolderClosed />
  ) : /\.html?$/i.test(data.name) ? (
    <CodeFile />
  ) : (
    <NoteFile />
  );
  const indent = Number.parseFloat(String(style.paddingLeft ?? 0)) || 0;

  return (
    <div
      className={classes.join(" ")}
      style={{ ...style, paddingLeft: indent + 20 }}
      data-tree-dir={isDir ? path : parentOf(path)}
      data-tree-path={path}
      data-tree-isdir={isDir ? "1" : "0"}
      data-tree-indent={indent}
      aria-busy={opening || undefined}
      onContextMenu={(e) => {
        e.preventDefault();
        view.openMenu(data, { x: e.clientX, y: e.clientY });
      }}
      onDoubleClick={() => {
        if (!view.selectionMode) void node.edit();
      }}
      onMouseDown={(e) => {
        if (e.detail > 1) e.preventDefault();
      }}
    >
      {view.selectionMode && (
        <input
          type="checkbox"
          className="tree-check"
          checked={checked}
          aria-label={checked ? "Deselect" : "Select"}
          onClick={(e) => e.stopPropagation()}
          onChange={() => view.toggleCheck(path)}
        />
      )}
      <span className={color ? "tree-glyph colored" : "tree-glyph"} style={color ? { color } : undefined}>
        {glyph}
      </span>
      {node.isEditing ? (
        <RenameField node={node} data={data} />
      ) : (
        <span className="tree-name" title={name}>
          {name}
        </span>
      )}
      {empty && !lock && <span className="tree-hint">empty</span>}
      {lock && (
        <span
          className={`tree-lock ${lock.level}${lock.inherited ? " inherited" : ""}`}
          title={LOCK_TITLES[lock.level]}
          role="img"
          aria-label={view.lockLabel(lock)}
        >
          {ICONS.lock}
        </span>
      )}
      {view.syncIndex && <TreeSyncBadge badge={syncBadge(data, view.syncIndex)} />}
      <TreePresence viewers={rowViewers(data, node.isOpen, view.viewers, view.docIdByPath)} />
      {!view.selectionMode && (
        <button
          type="button"
          className="tree-more"
          title="More actions"
          aria-label={`Actions for ${name}`}
          onClick={(e) => {
            e.stopPropagation();
            const r = e.currentTarget.getBoundingClientRect();
            view.openMenu(data, { x: r.left, y: r.bottom + 4, flipY: r.top - 4 });
          }}
        >
          <MoreDots />
        </button>
      )}
    </div>
  );
}
