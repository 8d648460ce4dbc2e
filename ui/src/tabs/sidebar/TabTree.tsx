import { memo, startTransition, useEffect, useMemo, useState } from "react";
import { useTabDragShown, useTreeList } from "../drag/TabDragAndDrop";
import { useShell, useShellFields } from "../../store/context";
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
import { TreeKeyboardScope } from "./TreeKeyboardScope";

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

// The smallest room a row takes along the list (the style sheet's folder row and gap): a list shows
// at most a screen's length divided by it.
const ROW_PITCH: Record<Orientation, number> = { vertical: 32, horizontal: 198 };
// Where the screen's size is not known.
const UNKNOWN_SCREEN_ROWS = 100;

/** How many rows of the list fit along the screen, so the first frame can fill any window on it. */
export function rowsOnScreen(orientation: Orientation, screenSize: { width: number; height: number }): number {
  const length = orientation === "vertical" ? screenSize.height : screenSize.width;
  return length > 0 ? Math.ceil(length / ROW_PITCH[orientation]) : UNKNOWN_SCREEN_ROWS;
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
 * How many of `rows` to draw: a long list (a restored session of 1,000 tabs) comes up with the
 * rows a screen can show, and the others are drawn in a transition, which input can interrupt,
 * once that has been shown; from then on, all of them. Each row drawn before that first frame
 * delays it (about a millisecond each on a slow machine, with the engine's code still cold).
 */
function useRowsDrawn(rows: DisplayRow[], orientation: Orientation): number {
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
  return firstRowsToDraw(rows, store.getState().activeTabId, rowsOnScreen(orientation, window.screen));
}

/**
 * A run of the list's rows, side by side in the list's element. A row drawn again makes React
 * walk the rows of its run and the runs, where one list of a thousand rows had it walk them all.
 */
const RowRunView = memo(function RowRunView({ rows, orientation }: { rows: DisplayRow[]; orientation: Orientation }) {
  return rows.map((row) => {
    const key = rowKey(row);
    if (row.kind === "split") {
      return (
        <SplitRow key={key} orientation={orientation} depth={row.depth} firstId={row.firstId} secondId={row.secondId} />
      );
    }
    const node: TabTreeNode = row.row.node;
    if (node.type === "folder") {
      return <FolderRow key={key} orientation={orientation} depth={row.row.depth} folder={node} />;
    }
    return <TabRow key={key} orientation={orientation} depth={row.row.depth} tabId={node.id} />;
  });
});

/** Drawn again only when its rows change, not when a tab does. */
export const TabTree = memo(function TabTree({ orientation }: { orientation: Orientation }) {
  const { toggleFolder } = useTreeActions();
  const { selectTab } = useTabActions();
  const { focusRow } = useSidebarActions();
  const rows = useDisplayRows();
  const drawn = useRowsDrawn(rows, orientation);
  const { drag } = useTabDragShown();
  const listRef = useTreeList();
  // The same list while the same rows show: a new list draws every row again.
  const idsKey = rows.flatMap(rowIds).join("\n");
  const ids = useMemo(() => (idsKey ? idsKey.split("\n") : []), [idsKey]);
  const { store } = useShell();
  const tabStops = useMemo(() => tabStopStates(store, tabStopReader(ids)), [store, ids]);
  const runs = useMemo(() => rowRuns(drawn < rows.length ? rows.slice(0, drawn) : rows), [rows, drawn]);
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
      dragging={drag !== null}
    >
      <TabStopContext.Provider value={tabStops}>
        <div
          ref={listRef}
          role="tree"
          aria-label="Open tabs"
          aria-orientation={orientation}
          className={`tab-tree ${orientation}`}
        >
          {runs.map((run) => (
            <RowRunView key={run.key} rows={run.rows} orientation={orientation} />
          ))}
        </div>
      </TabStopContext.Provider>
    </TreeKeyboardScope>
  );
});
