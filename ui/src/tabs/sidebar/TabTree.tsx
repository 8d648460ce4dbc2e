import { SortableContext } from "@dnd-kit/sortable";
import { useMemo } from "react";
import { useTabDragShown } from "../drag/TabDragAndDrop";
import { useActions, useShellFields } from "../../shell/context";
import { displayRows, rowKey, type DisplayRow } from "../model/displayRows";
import type { TabTreeNode } from "../model/tabTree";
import type { Orientation } from "./common";
import { FolderRow } from "./FolderRow";
import { SplitRow } from "./SplitRow";
import { TabRow } from "./TabRow";
import { TreeKeyboardScope } from "./TreeKeyboardScope";

function rowIds(row: DisplayRow): string[] {
  return row.kind === "split" ? [row.firstId, row.secondId] : [row.row.node.id];
}

/** The focused row while it is shown, else the active tab's row, else the first row. */
export function rovingTabStop(rows: readonly DisplayRow[], focusedId: string, activeId: string): string {
  const ids = rows.flatMap(rowIds);
  if (focusedId && ids.includes(focusedId)) return focusedId;
  if (activeId && ids.includes(activeId)) return activeId;
  return ids[0] ?? "";
}

export function useDisplayRows(): DisplayRow[] {
  const { tabTree, pinnedTabs, tabs, split } = useShellFields("tabTree", "pinnedTabs", "tabs", "split");
  const { drag } = useTabDragShown();
  const draggedFolder = drag?.type === "folder" ? drag.id : "";
  return useMemo(
    () => displayRows(tabTree as TabTreeNode[], pinnedTabs, tabs, split, draggedFolder),
    [tabTree, pinnedTabs, tabs, split, draggedFolder],
  );
}

export function TabTree({ orientation }: { orientation: Orientation }) {
  const actions = useActions();
  const { tabsById, activeTabId, focusedRowId } = useShellFields("tabsById", "activeTabId", "focusedRowId");
  const rows = useDisplayRows();
  const tabStop = rovingTabStop(rows, focusedRowId, activeTabId);
  const { drag } = useTabDragShown();
  // The same list while the same rows show: a new list draws every row again.
  const idsKey = rows.flatMap(rowIds).join("\n");
  const ids = useMemo(() => (idsKey ? idsKey.split("\n") : []), [idsKey]);
  const common = { orientation, tabStop };
  return (
    <TreeKeyboardScope
      orientation={orientation}
      idOf={(item) => item.getAttribute("data-tab-node-id") ?? ""}
      onToggle={actions.toggleFolder}
      onActivate={(id) => {
        void actions.selectTab(id);
        return true;
      }}
      onFocusItem={(id) => actions.update("focusedRowId", id)}
      dragging={drag !== null}
    >
      <SortableContext id="tabs" items={ids}>
        <div role="tree" aria-label="Open tabs" aria-orientation={orientation} className={`tab-tree ${orientation}`}>
          {rows.map((row) => {
            const key = rowKey(row);
            if (row.kind === "split") {
              return <SplitRow key={key} {...common} depth={row.depth} firstId={row.firstId} secondId={row.secondId} />;
            }
            const node: TabTreeNode = row.row.node;
            if (node.type === "folder") return <FolderRow key={key} {...common} depth={row.row.depth} folder={node} />;
            const tab = tabsById.get(node.id);
            return tab ? <TabRow key={key} {...common} depth={row.row.depth} tab={tab} /> : null;
          })}
        </div>
      </SortableContext>
    </TreeKeyboardScope>
  );
}
