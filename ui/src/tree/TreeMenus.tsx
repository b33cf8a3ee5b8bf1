// The row's context menu and the header's sort menu.
import { revealActionLabel } from "../commands";
import type { TreeNode, TreeSort } from "../store/types";
import { FROZEN_MENU } from "./names";
import { PALETTE, SORT_MODES } from "./palette";
import { parentOf } from "./treeOrder";
import { usePlacedMenu } from "./usePlacedMenu";

export interface MenuActions {
  newNote(folder: string): void;
  newFolder(folder: string): void;
  importFiles(folder: string): void;
  importFolder(folder: string): void;
  exportItem(node: TreeNode): void;
  reveal(node: TreeNode): void;
  rename(node: TreeNode): void;
  setSort(mode: TreeSort): void;
  resetOrder(folder: string): void;
  share(node: TreeNode): void;
  lock(node: TreeNode): void;
  unlock(node: TreeNode): void;
  setColor(node: TreeNode, color: string | null): void;
  remove(node: TreeNode): void;
}

export interface MenuFacts {
  rootFrozen: boolean;
  sort: TreeSort;
  hasOrder(folder: string): boolean;
  // sync on and a server resource
  canShare: boolean;
  // and the member may lock
  canLock: boolean;
  locked: boolean;
  color: string | undefined;
}

// The sort modes under their heading, the current one ticked.
function SortModeItems({ sort, onChoose }: { sort: TreeSort; onChoose(mode: TreeSort): void }) {
  return (
    <>
      <div className="menu-heading">Sort notes by</div>
      {SORT_MODES.map((m) => (
        <button
          key={m.id}
          type="button"
          role="menuitemradio"
          aria-checked={sort === m.id}
          className={sort === m.id ? "menu-item is-on" : "menu-item"}
          title={m.hint}
          onClick={() => onChoose(m.id)}
        >
          <span className="menu-tick">{sort === m.id ? "✓" : ""}</span>
          <span>{m.label}</span>
        </button>
      ))}
    </>
  );
}

// Focus goes back to the row (its tree item) the menu was opened on.
function focusTreeRow(path: string) {
  const row = [...document.querySelectorAll<HTMLElement>(".tree-row")].find((r) => r.getAttribute("data-tree-path") === path);
  (row?.closest<HTMLElement>('[role="treeitem"]') ?? row)?.focus();
}

export function ContextMenu({
  node,
  at,
  facts,
  actions,
  onClose,
}: {
  node: TreeNode;
  at: { x: number; y: number; flipY?: number };
  facts: MenuFacts;
  actions: MenuActions;
  onClose: () => void;
}) {
  const [ref, style] = usePlacedMenu(at, onClose, () => focusTreeRow(node.path));
  const folder = node.isDir ? node.path : parentOf(node.path);
  const frozen = folder === "" && facts.rootFrozen;
  const run = (action: () => void) => () => {
    onClose();
    action();
  };
  const item = (label: string, action: () => void, extra: { className?: string; title?: string; frozen?: boolean } = {}) => (
    <button
      type="button"
      role="menuitem"
      className={["menu-item", extra.className, extra.frozen && frozen ? "disabled" : ""].filter(Boolean).join(" ")}
      title={extra.frozen && frozen ? FROZEN_MENU : extra.title}
      onClick={run(action)}
    >
      <span className="menu-tick" />
      <span>{label}</span>
    </button>
  );
  return (
    <div ref={ref} className="context-menu tree-context-menu" role="menu" style={style}>
      {item("New note", () => actions.newNote(folder), { frozen: true })}
      {item("New folder", () => actions.newFolder(folder), { frozen: true })}
      <div className="menu-sep" role="separator" />
      {item("Import files…", () => actions.importFiles(folder), { frozen: true })}
      {item("Import folder…", () => actions.importFolder(folder), { frozen: true })}
      {item("Export…", () => actions.exportItem(node))}
      {item(revealActionLabel(), () => actions.reveal(node))}
      {item("Rename", () => actions.rename(node))}
      <div className="menu-sep" role="separator" />
      <SortModeItems sort={facts.sort} onChoose={(mode) => run(() => actions.setSort(mode))()} />
      {facts.hasOrder(folder) && (
        <>
          <div className="menu-sep" role="separator" />
          {item("Reset manual order", () => actions.resetOrder(folder), {
            title: node.isDir
              ? "Forget the drag-and-drop arrangement inside this folder"
              : "Forget the drag-and-drop arrangement in this folder",
          })}
        </>
      )}
      {facts.canShare && item("Share…", () => actions.share(node))}
      {facts.canShare &&
        facts.canLock &&
        (facts.locked
          ? item("Unlock", () => actions.unlock(node))
          : item("Lock for everyone", () => actions.lock(node), { title: "Read-only for everyone — changes won't sync" }))}
      <div className="menu-swatches" onClick={(e) => e.stopPropagation()}>
        <button
          type="button"
          className="swatch clear"
          title="Default color"
          aria-label="Default color"
          onClick={run(() => actions.setColor(node, null))}
        />
        {PALETTE.map((c) => (
          <button
            key={c.id}
            type="button"
            className={facts.color === c.id ? "swatch on" : "swatch"}
            title={c.label}
            aria-label={c.label}
            style={{ background: c.value }}
            onClick={run(() => actions.setColor(node, c.id))}
          />
        ))}
      </div>
      {item("Delete", () => actions.remove(node), { className: "danger" })}
    </div>
  );
}

export function SortMenu({
  at,
  sort,
  onChoose,
  onClose,
}: {
  at: { x: number; y: number };
  sort: TreeSort;
  onChoose(mode: TreeSort): void;
  onClose(): void;
}) {
  const [ref, style] = usePlacedMenu(at, onClose);
  return (
    <div ref={ref} className="context-menu tree-sort-menu" role="menu" style={style}>
      <SortModeItems
        sort={sort}
        onChoose={(mode) => {
          onChoose(mode);
          onClose();
        }}
      />
      <p className="menu-note">Folders and notes you've dragged into place keep their position.</p>
    </div>
  );
}
