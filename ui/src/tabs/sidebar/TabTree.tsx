import { memo, startTransition, useEffect, useMemo, useState } from "react";
import { useTabDragShown, useTreeList } from "../drag/TabDragAndDrop";
import { useShell, useShellFields } from "../../store/context";
import { useTabActions } from "../tabActions";
import { useTreeActions } from "../treeActions";
import { useSidebarActions } from "./sidebarActions";
import { displayRows, rowKey, type DisplayRow } from "../model/displayRows";
import type { TabTreeNode } from "../model/tabTree";
import { TabStopContext, tabStopReader, type Orientation } from "./common";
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

// The rows drawn before the window first shows its tabs; the rest follow in the background.
const FIRST_ROWS = 100;

/** How many rows a long list draws first: its first ones, and those down to the active tab's and a little past. */
export function firstRowsToDraw(rows: readonly DisplayRow[], activeTabId: string): number {
  if (rows.length <= FIRST_ROWS) return rows.length;
  const activeRow = rows.findIndex((row) => rowIds(row).includes(activeTabId));
  return Math.min(rows.length, Math.max(FIRST_ROWS, activeRow + FIRST_ROWS / 2));
}

/**
 * How many of `rows` to draw: a long list (a restored session of 1,000 tabs) comes up with its
 * first rows, and the others are drawn in a transition, which input can interrupt, once that
 * has been shown; from then on, all of them.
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
  return all ? total : firstRowsToDraw(rows, store.getState().activeTabId);
}

/** Drawn again only when its rows change, not when a tab does. */
export const TabTree = memo(function TabTree({ orientation }: { orientation: Orientation }) {
  const { toggleFolder } = useTreeActions();
  const { selectTab } = useTabActions();
  const { focusRow } = useSidebarActions();
  const rows = useDisplayRows();
  const drawn = useRowsDrawn(rows);
  const { drag } = useTabDragShown();
  const listRef = useTreeList();
  // The same list while the same rows show: a new list draws every row again.
  const idsKey = rows.flatMap(rowIds).join("\n");
  const ids = useMemo(() => (idsKey ? idsKey.split("\n") : []), [idsKey]);
  const tabStopOf = useMemo(() => tabStopReader(ids), [ids]);
  const common = { orientation };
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
      <TabStopContext.Provider value={tabStopOf}>
        <div
          ref={listRef}
          role="tree"
          aria-label="Open tabs"
          aria-orientation={orientation}
          className={`tab-tree ${orientation}`}
        >
          {(drawn < rows.length ? rows.slice(0, drawn) : rows).map((row) => {
            const key = rowKey(row);
            if (row.kind === "split") {
              return <SplitRow key={key} {...common} depth={row.depth} firstId={row.firstId} secondId={row.secondId} />;
            }
            const node: TabTreeNode = row.row.node;
            if (node.type === "folder") return <FolderRow key={key} {...common} depth={row.row.depth} folder={node} />;
            return <TabRow key={key} {...common} depth={row.row.depth} tabId={node.id} />;
          })}
        </div>
      </TabStopContext.Provider>
    </TreeKeyboardScope>
  );
});
