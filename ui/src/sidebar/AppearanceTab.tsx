// The vault settings tab for the theme and the folder and note colours.
import { useApp } from "../store";
import type { TreeNode } from "../store/types";
import { ThemeRow } from "../theme/ThemeRow";
import { FolderClosed, NoteFile } from "../tree/glyphs";
import { colorValue, PALETTE } from "../tree/palette";
import { displayName } from "../tree/treeOrder";
import "../tree/tree.css";
import "./sidebar.css";

// Every loaded node, depth first in the tree's own order.
export function appearanceRows(tree: TreeNode | null): Array<{ node: TreeNode; depth: number }> {
  const rows: Array<{ node: TreeNode; depth: number }> = [];
  const walk = (nodes: TreeNode[] | null, depth: number) => {
    for (const n of nodes ?? []) {
      rows.push({ node: n, depth });
      if (n.isDir) walk(n.children, depth + 1);
    }
  };
  walk(tree?.children ?? null, 0);
  return rows;
}

export function AppearanceTab() {
  const tree = useApp((s) => s.tree);
  const colors = useApp((s) => s.itemColors);
  const rows = appearanceRows(tree);
  const setColor = (path: string, id: string | null) => useApp.getState().setItemColor(path, id);
  const colored = rows.filter((r) => colors[r.node.path]).length;

  return (
    <div className="appearance-tab">
      <ThemeRow />
      <h3>Folder &amp; note colors</h3>
      <p>Color-code your sidebar: click a swatch to tint that folder or note. Colors are saved with this device's vault settings.</p>
      {rows.length === 0 ? (
        <p className="settings-hint">Open a vault to color its folders and notes.</p>
      ) : (
        <ul className="appearance-list">
          {rows.map(({ node, depth }) => {
            const current = colors[node.path];
            const tint = colorValue(current);
            const name = displayName(node);
            return (
              <li key={node.path} className="appearance-row" style={{ paddingLeft: 12 + 16 * depth }}>
                <span className="appearance-glyph" style={tint ? { color: tint } : undefined}>
                  {node.isDir ? <FolderClosed /> : <NoteFile />}
                </span>
                <span className="appearance-name" title={node.path}>
                  {name}
                </span>
                <span className="appearance-swatches" role="radiogroup" aria-label={`Color for ${name}`}>
                  <button
                    type="button"
                    role="radio"
                    aria-checked={!current}
                    aria-label="Default color"
                    title="Default color"
                    className={!current ? "swatch clear on" : "swatch clear"}
                    onClick={() => setColor(node.path, null)}
                  />
                  {PALETTE.map((c) => (
                    <button
                      key={c.id}
                      type="button"
                      role="radio"
                      aria-checked={current === c.id}
                      aria-label={c.label}
                      title={c.label}
                      className={current === c.id ? "swatch on" : "swatch"}
                      style={{ background: c.value }}
                      onClick={() => setColor(node.path, c.id)}
                    />
                  ))}
                </span>
              </li>
            );
          })}
        </ul>
      )}
      {colored > 0 && (
        <button
          type="button"
          className="appearance-clear"
          onClick={() => Object.keys(useApp.getState().itemColors).forEach((p) => setColor(p, null))}
        >
          Clear all colors ({colored})
        </button>
      )}
    </div>
  );
}
