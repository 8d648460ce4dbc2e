import { useVirtualizer } from "@tanstack/react-virtual";
import { memo, useCallback, useLayoutEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { useTabDragShown, useTreeList } from "../drag/TabDragAndDrop";
import { useShell, useShellFields, useShellState } from "../../store/context";
import { rangeWithKept } from "../../ui/keptRows";
import { useTabActions } from "../tabActions";
import { useTreeActions } from "../treeActions";
import { useSidebarActions } from "./sidebarActions";
import { displayRows, rowKey, type DisplayRow } from "../model/displayRows";
import type { TabTreeNode } from "../model/tabTree";
import { TabStopContext, tabStopReader, type Orientation } from "./common";
import { tabStopStates } from "./tabRowStates";
import { FolderRow } from "./FolderRow";
import { SplitRow } from "./SplitRow";
import { TabRow } from "./TabRow";
import { TreeKeyboardScope, type TreePlaces } from "./TreeKeyboardScope";

function rowIds(row: DisplayRow): string[] {
  return row.kind === "split" ? [row.firstId, row.secondId] : [row.row.node.id];
}

export function useDisplayRows(): DisplayRow[] {
  // The tab ids, not the tabs: a tab that changes (a switch, a title) leaves the rows as they are.
  const { tabTree, pinnedTabs, tabIds, split } = useShellFields("tabTree", "pinnedTabs", "tabIds", "split");
  const { drag } = useTabDragShown();
  const draggedFolder = drag?.type === "folder" ? drag.id : "";
  return useMemo(
    () => displayRows(tabTree as TabTreeNode[], pinnedTabs, tabIds, split, draggedFolder),
    [tabTree, pinnedTabs, tabIds, split, draggedFolder],
  );
}

function RowView({ row, orientation }: { row: DisplayRow; orientation: Orientation }) {
  if (row.kind === "split") {
    return <SplitRow orientation={orientation} depth={row.depth} firstId={row.firstId} secondId={row.secondId} />;
  }
  const node: TabTreeNode = row.row.node;
  if (node.type === "folder") return <FolderRow orientation={orientation} depth={row.row.depth} folder={node} />;
  return <TabRow orientation={orientation} depth={row.row.depth} tabId={node.id} />;
}

// Rows drawn beyond those on screen, before and after.
const OVERSCAN = 8;

/** The gap between rows and the rows' lengths before they are measured (the style sheet's). */
const ROW_SIZES: Record<Orientation, { gap: number; tab: number; folder: number; split: number }> = {
  vertical: { gap: 2, tab: 34, folder: 30, split: 76 },
  horizontal: { gap: 8, tab: 190, folder: 190, split: 310 },
};

function estimatedSize(row: DisplayRow | undefined, orientation: Orientation): number {
  const sizes = ROW_SIZES[orientation];
  if (row?.kind === "split") return sizes.split;
  return row?.row.node.type === "folder" ? sizes.folder : sizes.tab;
}

/**
 * The tree's items (the tab and folder rows, both tabs of a split pair) in order, as
 * `rows.flatMap(rowIds)` gives their ids: the row each is drawn in, and its folder.
 */
interface TreeItems {
  ids: readonly string[];
  rowOf: number[];
  parents: (string | null)[];
}

function treeItems(rows: readonly DisplayRow[], ids: readonly string[]): TreeItems {
  const items: TreeItems = { ids, rowOf: [], parents: [] };
  rows.forEach((row, index) => {
    const parent = row.kind === "split" ? row.parentId : row.row.parentId;
    for (let count = row.kind === "split" ? 2 : 1; count > 0; count--) {
      items.rowOf.push(index);
      items.parents.push(parent);
    }
  });
  return items;
}

/** The item the keys last moved to: a new object at each move, even to the same item. */
interface FocusTarget {
  id: string;
}

/**
 * The list draws the rows on screen and a few about them, in its own flow with a spacer standing
 * for each stretch of rows not drawn: a thousand tabs cost what a screenful does, as a row not
 * drawn holds no element, component or drag handle for the page's script engine to keep. The
 * active tab's row, the focused one, the one being renamed or dragged and the one the keys move
 * to are drawn wherever the list is scrolled.
 */
function ScrolledRows({
  rows,
  items,
  orientation,
  focusTarget,
  listRef,
}: {
  rows: DisplayRow[];
  items: TreeItems;
  orientation: Orientation;
  focusTarget: FocusTarget | null;
  listRef: (element: HTMLElement | null) => void;
}) {
  const vertical = orientation === "vertical";
  const { gap } = ROW_SIZES[orientation];
  const list = useRef<HTMLDivElement | null>(null);
  const setRef = useCallback(
    (element: HTMLDivElement | null) => {
      list.current = element;
      listRef(element);
    },
    [listRef],
  );
  // The sidebar's list scrolls itself; the strip scrolls with the panel's buttons and pinned row
  // before it, which put its rows that far along.
  const scroller = () => (vertical ? list.current : (list.current?.closest<HTMLElement>(".tab-manager") ?? null));
  const [lead, setLead] = useState(0);
  useLayoutEffect(() => {
    const element = list.current;
    const outer = scroller();
    if (vertical || !element || !outer) return;
    const measured = element.getBoundingClientRect().left - outer.getBoundingClientRect().left + outer.scrollLeft;
    if (Math.abs(measured - lead) >= 1) setLead(measured);
  });

  const { activeTabId, focusedRowId, tabTree } = useShellFields("activeTabId", "focusedRowId", "tabTree");
  const renameId = useShellState((state) => state.tabRename.id);
  const folderRenameId = useShellState((state) => state.folderRename.id);
  const { drag } = useTabDragShown();
  const keptKey = [activeTabId, focusedRowId, renameId, folderRenameId, drag?.id, focusTarget?.id].join("\n");
  const kept = useMemo(
    () => keptKey.split("\n").map((id) => (id ? (items.rowOf[items.ids.indexOf(id)] ?? -1) : -1)),
    [items, keptKey],
  );
  // The same functions while the same rows show: the list works out every row's place again
  // when either changes, which a switch must not cost at a thousand tabs.
  const estimateSize = useCallback((index: number) => estimatedSize(rows[index], orientation), [rows, orientation]);
  const getItemKey = useCallback((index: number) => (rows[index] ? rowKey(rows[index]) : index), [rows]);
  const virtualizer = useVirtualizer({
    count: rows.length,
    horizontal: !vertical,
    getScrollElement: scroller,
    scrollMargin: lead,
    estimateSize,
    getItemKey,
    overscan: OVERSCAN,
    gap,
    rangeExtractor: useMemo(() => rangeWithKept(kept), [kept]),
  });

  // The active tab's row comes into view whenever another tab becomes active or the tree changes
  // (a tab moved, or the tree takes in a new tab's row), once it is drawn. Not as a drag closes
  // the folder it carries: the list stays where the drag began.
  const shownFor = useRef<{ id: string; tree: unknown } | null>(null);
  useLayoutEffect(() => {
    if (!activeTabId || (shownFor.current?.id === activeTabId && shownFor.current.tree === tabTree)) return;
    const row = list.current?.querySelector<HTMLElement>(`[data-tab-id="${CSS.escape(activeTabId)}"]`);
    if (!row) return;
    shownFor.current = { id: activeTabId, tree: tabTree };
    row.scrollIntoView?.({ block: "nearest", inline: "nearest" });
  });

  // The item the keys moved to is drawn now: it takes the focus and comes into view.
  useLayoutEffect(() => {
    if (!focusTarget) return;
    const item = list.current?.querySelector<HTMLElement>(`[data-tab-node-id="${CSS.escape(focusTarget.id)}"]`);
    item?.focus({ preventScroll: true });
    item?.scrollIntoView?.({ block: "nearest", inline: "nearest" });
  }, [focusTarget]);

  // Rows drawn apart are kept apart by spacers the length of the rows between them.
  const children: ReactNode[] = [];
  const space = (key: string, length: number) => {
    if (length > 0) {
      const style = vertical ? { height: length } : { width: length };
      children.push(<div key={key} className="tab-tree-space" style={style} />);
    }
  };
  let end = lead - gap;
  for (const item of virtualizer.getVirtualItems()) {
    const row = rows[item.index];
    if (!row) continue;
    space(`space:${item.key}`, item.start - end - 2 * gap);
    children.push(
      <div key={item.key} ref={virtualizer.measureElement} data-index={item.index} className="tab-tree-slot">
        <RowView row={row} orientation={orientation} />
      </div>,
    );
    end = item.end;
  }
  space("space:end", lead + virtualizer.getTotalSize() - end - gap);

  return (
    <div
      ref={setRef}
      role="tree"
      aria-label="Open tabs"
      aria-orientation={orientation}
      className={`tab-tree ${orientation}`}
    >
      {children}
    </div>
  );
}

/** Drawn again only when its rows change, not when a tab does. */
export const TabTree = memo(function TabTree({ orientation }: { orientation: Orientation }) {
  const { toggleFolder } = useTreeActions();
  const { selectTab } = useTabActions();
  const { focusRow } = useSidebarActions();
  const rows = useDisplayRows();
  const { drag } = useTabDragShown();
  const listRef = useTreeList();
  // The same list while the same rows show: a new list draws every row again.
  const idsKey = rows.flatMap(rowIds).join("\n");
  const ids = useMemo(() => (idsKey ? idsKey.split("\n") : []), [idsKey]);
  const items = useMemo(() => treeItems(rows, ids), [rows, ids]);
  const { store } = useShell();
  const tabStops = useMemo(() => tabStopStates(store, tabStopReader(ids)), [store, ids]);
  // The item the keys last moved to, which may not be drawn yet.
  const [focusTarget, setFocusTarget] = useState<FocusTarget | null>(null);
  const places: TreePlaces = {
    ids: items.ids,
    parentOf: (index) => items.parents[index] ?? null,
    focus: (index) => setFocusTarget({ id: items.ids[index] ?? "" }),
  };
  return (
    <TreeKeyboardScope
      orientation={orientation}
      idOf={(item) => item.getAttribute("data-tab-node-id") ?? ""}
      onToggle={toggleFolder}
      onActivate={(id) => {
        void selectTab(id);
        return true;
      }}
      onFocusItem={focusRow}
      places={places}
      dragging={drag !== null}
    >
      <TabStopContext.Provider value={tabStops}>
        <ScrolledRows rows={rows} items={items} orientation={orientation} focusTarget={focusTarget} listRef={listRef} />
      </TabStopContext.Provider>
    </TreeKeyboardScope>
  );
});
