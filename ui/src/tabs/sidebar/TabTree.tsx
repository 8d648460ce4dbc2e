import { useMemo } from "react";
import { displayRows, rowKey, type DisplayRow } from "../model/displayRows";
import type { TabTreeNode } from "../model/tabTree";
import type { TabPanel } from "../useTabPanel";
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

export function useDisplayRows(panel: TabPanel): DisplayRow[] {
  const { model, tree } = panel;
  return useMemo(
    () => displayRows(tree, model.pinnedTabs, model.tabs, model.split),
    [tree, model.pinnedTabs, model.tabs, model.split],
  );
}

export function TabTree({
  panel,
  orientation,
  onImageError,
}: {
  panel: TabPanel;
  orientation: Orientation;
  onImageError: (tabId: string) => void;
}) {
  const { model } = panel;
  const rows = useDisplayRows(panel);
  const tabStop = rovingTabStop(rows, panel.focusedRowId, model.activeTabId);
  const common = { panel, orientation, tabStop, onImageError };
  return (
    <TreeKeyboardScope
      orientation={orientation}
      idOf={(item) => item.getAttribute("data-tab-node-id") ?? ""}
      onToggle={panel.toggleFolder}
      onActivate={(id) => {
        void panel.selectTab(id);
        return true;
      }}
      onFocusItem={panel.setFocusedRowId}
    >
      <div role="tree" aria-label="Open tabs" aria-orientation={orientation} className={`tab-tree ${orientation}`}>
        {rows.map((row) => {
          const key = rowKey(row);
          if (row.kind === "split") {
            return <SplitRow key={key} {...common} depth={row.depth} firstId={row.firstId} secondId={row.secondId} />;
          }
          const node: TabTreeNode = row.row.node;
          if (node.type === "folder") return <FolderRow key={key} {...common} depth={row.row.depth} folder={node} />;
          const tab = model.tabs.find((candidate) => candidate.id === node.id);
          return tab ? <TabRow key={key} {...common} depth={row.row.depth} tab={tab} /> : null;
        })}
      </div>
    </TreeKeyboardScope>
  );
}
