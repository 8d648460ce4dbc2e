import { useVirtualizer } from "@tanstack/react-virtual";
import {
  memo,
  startTransition,
  useCallback,
  useEffect,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
  type ReactNode,
} from "react";
import { useTabDragShown, useTreeList } from "../drag/TabDragAndDrop";
import { useShell, useShellFields, useShellState } from "../../store/context";
import { rangeWithKept } from "../../ui/keptRows";
import { useTabActions } from "../tabActions";
import { useTreeActions } from "../treeActions";
import { useSidebarActions } from "./sidebarActions";
import { displayRows, rowKey, rowRuns, type DisplayRow } from "../model/displayRows";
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

// The smallest room an item takes along the strip (its width and the gap): a strip shows at
// most a screen's width divided by it.
const STRIP_ITEM_PITCH = 198;
// Where the screen's size is not known.
const UNKNOWN_SCREEN_ITEMS = 100;

/** How many items of the strip fit across the screen, so the first frame can fill any window on it. */
export function stripItemsOnScreen(screenWidth: number): number {
  return screenWidth > 0 ? Math.ceil(screenWidth / STRIP_ITEM_PITCH) : UNKNOWN_SCREEN_ITEMS;
}

/**
 * How many rows a long list draws first: a screen's worth, or down to the active tab's and a
 * screen's worth past it, so the list can show the active row wherever it scrolls to.
 */
export function firstRowsToDraw(rows: readonly DisplayRow[], activeTabId: string, screenRows: number): number {
  if (rows.length <= screenRows) return rows.length;
  const activeRow = rows.findIndex((row) => rowIds(row).includes(activeTabId));
  return Math.min(rows.length, Math.max(screenRows, activeRow + screenRows));
}

/**
 * How many of the strip's `rows` to draw: a long strip (a restored session of 1,000 tabs) comes
 * up with the items a screen can show, and the others are drawn in a transition, which input can
 * interrupt, once that has been shown; from then on, all of them. Each item drawn before that
 * first frame delays it (about a millisecond each on a slow machine, with the engine's code
 * still cold).
 */
function useRowsDrawn(rows: DisplayRow[]): number {
  const { store } = useShell();
  const [all, setAll] = useState(false);
  const total = rows.length;
  useEffect(() => {
    if (all || total === 0) return;
    let timer = 0;
    const frame = requestAnimationFrame(() => {
      timer = window.setTimeout(() => startTransition(() => setAll(true)));
    });
    return () => {
      cancelAnimationFrame(frame);
      clearTimeout(timer);
    };
  }, [all, total]);
  if (all) return total;
  return firstRowsToDraw(rows, store.getState().activeTabId, stripItemsOnScreen(window.screen.width));
}

function RowView({ row, orientation }: { row: DisplayRow; orientation: Orientation }) {
  if (row.kind === "split") {
    return <SplitRow orientation={orientation} depth={row.depth} firstId={row.firstId} secondId={row.secondId} />;
  }
  const node: TabTreeNode = row.row.node;
  if (node.type === "folder") return <FolderRow orientation={orientation} depth={row.row.depth} folder={node} />;
  return <TabRow orientation={orientation} depth={row.row.depth} tabId={node.id} />;
}

/**
 * A run of the list's rows, side by side in the list's element. A row drawn again makes React
 * walk the rows of its run and the runs, where one list of a thousand rows had it walk them all.
 */
const RowRunView = memo(function RowRunView({ rows, orientation }: { rows: DisplayRow[]; orientation: Orientation }) {
  return rows.map((row) => <RowView key={rowKey(row)} row={row} orientation={orientation} />);
});

// Rows drawn beyond those on screen, above and below.
const OVERSCAN = 8;
// The list's gap between rows (the style sheet's).
const ROW_GAP = 2;

/** A row's height before it is measured (the style sheet's): a tab, a folder, a split pair. */
function estimatedHeight(row: DisplayRow | undefined): number {
  if (row?.kind === "split") return 76;
  return row?.row.node.type === "folder" ? 30 : 34;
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
 * The sidebar's list draws the rows on screen and a few about them, in the list's own flow with
 * a spacer standing for each stretch of rows not drawn: a thousand tabs cost what a screenful
 * does, as a row not drawn holds no element, component or drag handle for the page's script
 * engine to keep. The active tab's row, the focused one, the one being renamed or dragged and
 * the one the keys move to are drawn wherever the list is scrolled.
 */
function ScrolledRows({
  rows,
  items,
  focusTarget,
  listRef,
}: {
  rows: DisplayRow[];
  items: TreeItems;
  focusTarget: FocusTarget | null;
  listRef: (element: HTMLElement | null) => void;
}) {
  const scrollRef = useRef<HTMLDivElement | null>(null);
  const setRef = useCallback(
    (element: HTMLDivElement | null) => {
      scrollRef.current = element;
      listRef(element);
    },
    [listRef],
  );
  const { activeTabId, focusedRowId } = useShellFields("activeTabId", "focusedRowId");
  const renameId = useShellState((state) => state.tabRename.id);
  const { drag } = useTabDragShown();
  const keptKey = [activeTabId, focusedRowId, renameId, drag?.id, focusTarget?.id].join("\n");
  const kept = useMemo(
    () => keptKey.split("\n").map((id) => (id ? (items.rowOf[items.ids.indexOf(id)] ?? -1) : -1)),
    [items, keptKey],
  );
  const virtualizer = useVirtualizer({
    count: rows.length,
    getScrollElement: () => scrollRef.current,
    estimateSize: (index) => estimatedHeight(rows[index]),
    getItemKey: (index) => (rows[index] ? rowKey(rows[index]) : index),
    overscan: OVERSCAN,
    gap: ROW_GAP,
    rangeExtractor: useMemo(() => rangeWithKept(kept), [kept]),
  });

  // The item the keys moved to is drawn now: it takes the focus and comes into view.
  useLayoutEffect(() => {
    if (!focusTarget) return;
    const item = scrollRef.current?.querySelector<HTMLElement>(`[data-tab-node-id="${CSS.escape(focusTarget.id)}"]`);
    item?.focus({ preventScroll: true });
    item?.scrollIntoView?.({ block: "nearest" });
  }, [focusTarget]);

  // Rows drawn apart are kept apart by spacers the height of the rows between them.
  const children: ReactNode[] = [];
  let end = -ROW_GAP;
  for (const item of virtualizer.getVirtualItems()) {
    const row = rows[item.index];
    if (!row) continue;
    const space = item.start - end - 2 * ROW_GAP;
    if (space > 0)
      children.push(<div key={`space:${item.key}`} className="tab-tree-space" style={{ height: space }} />);
    children.push(
      <div key={item.key} ref={virtualizer.measureElement} data-index={item.index} className="tab-tree-slot">
        <RowView row={row} orientation="vertical" />
      </div>,
    );
    end = item.end;
  }
  const rest = virtualizer.getTotalSize() - end - 2 * ROW_GAP;
  if (rest > 0) children.push(<div key="space:end" className="tab-tree-space" style={{ height: rest }} />);

  return (
    <div ref={setRef} role="tree" aria-label="Open tabs" aria-orientation="vertical" className="tab-tree vertical">
      {children}
    </div>
  );
}

/** The strip across the top or bottom draws every item, in runs. */
function StripRows({ rows, listRef }: { rows: DisplayRow[]; listRef: (element: HTMLElement | null) => void }) {
  const drawn = useRowsDrawn(rows);
  const runs = useMemo(() => rowRuns(drawn < rows.length ? rows.slice(0, drawn) : rows), [rows, drawn]);
  return (
    <div ref={listRef} role="tree" aria-label="Open tabs" aria-orientation="horizontal" className="tab-tree horizontal">
      {runs.map((run) => (
        <RowRunView key={run.key} rows={run.rows} orientation="horizontal" />
      ))}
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
  // The item the keys last moved to, in the sidebar's list, where it may not be drawn yet.
  const [focusTarget, setFocusTarget] = useState<FocusTarget | null>(null);
  const vertical = orientation === "vertical";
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
      places={vertical ? places : undefined}
      dragging={drag !== null}
    >
      <TabStopContext.Provider value={tabStops}>
        {vertical ? (
          <ScrolledRows rows={rows} items={items} focusTarget={focusTarget} listRef={listRef} />
        ) : (
          <StripRows rows={rows} listRef={listRef} />
        )}
      </TabStopContext.Provider>
    </TreeKeyboardScope>
  );
});
