import { Folder, FolderOpen, Plus, SquareTerminal } from "lucide-react";
import type { TabState } from "../../bridge/types";
import { actionByName } from "../../actions/registry";
import { useExecute } from "../../actions/useAction";
import { actionTitle } from "../../shortcuts/shortcuts";
import { useShellFields } from "../../store/context";
import { Icon } from "../../ui/Icon";
import { displayName } from "../model/displayRows";
import { rowMenuHandler } from "./common";
import { TabIcon } from "./TabIcon";
import { useDisplayRows } from "./TabTree";
import { useSidebarActions } from "./sidebarActions";
import { useTabActions } from "../tabActions";
import { useTreeActions } from "../treeActions";
import { usePageToolActions } from "../../toolbar/pageToolActions";

/** The collapsed sidebar: one small button per pinned tab and per shown row. */
export function CollapsedRail() {
  const { openContextMenu } = useSidebarActions();
  const { selectTab } = useTabActions();
  const { toggleFolder } = useTreeActions();
  const { toggleDevtools } = usePageToolActions();
  const run = useExecute();
  const { tabsById, pinnedTabs, tabNames, activeTabId } = useShellFields(
    "tabsById",
    "pinnedTabs",
    "tabNames",
    "activeTabId",
  );
  const rows = useDisplayRows();
  const tabOf = (id: string) => tabsById.get(id);
  const pinned = pinnedTabs.map(tabOf).filter((tab) => tab !== undefined);

  const tabButton = (tab: TabState, label = displayName(tab, tabNames)) => (
    <button
      key={tab.id}
      type="button"
      className={tab.id === activeTabId ? "rail-button is-selected" : "rail-button"}
      aria-label={label}
      title={displayName(tab, tabNames)}
      data-tab-id={tab.id}
      onClick={() => void selectTab(tab.id)}
      onContextMenu={rowMenuHandler(openContextMenu, tab.id, 8)}
    >
      <TabIcon tab={tab} />
    </button>
  );

  return (
    <nav className="collapsed-rail" aria-label="Tabs">
      <button
        type="button"
        className="rail-button"
        aria-label={actionByName("new-tab").label}
        title={actionTitle("new-tab")}
        onClick={() => void run("new-tab", "sidebar")}
      >
        <Icon icon={Plus} size={15} />
      </button>
      {pinned.length > 0 && (
        <div className="rail-pinned">
          {pinned.map((tab) => tabButton(tab, `Pinned tab: ${displayName(tab, tabNames)}`))}
        </div>
      )}
      {rows.map((row) => {
        if (row.kind === "split") {
          const first = tabOf(row.firstId);
          const second = tabOf(row.secondId);
          if (!first || !second) return null;
          return (
            <div key={`split:${row.firstId}`} role="group" aria-label="Split view" className="rail-split">
              {tabButton(first)}
              {tabButton(second)}
            </div>
          );
        }
        const node = row.row.node;
        if (node.type === "folder") {
          const open = !node.collapsed;
          return (
            <button
              key={node.id}
              type="button"
              className="rail-button"
              aria-label={`${open ? "Collapse" : "Expand"} folder ${node.title}`}
              title={node.title}
              data-tab-node-id={node.id}
              onClick={() => toggleFolder(node.id)}
              onContextMenu={rowMenuHandler(openContextMenu, node.id, 8)}
            >
              <Icon icon={open ? FolderOpen : Folder} size={15} />
            </button>
          );
        }
        const tab = tabOf(node.id);
        return tab ? tabButton(tab) : null;
      })}
      <button
        type="button"
        className="rail-button rail-devtools"
        aria-label="Toggle developer console"
        title="Toggle developer console"
        onClick={() => void toggleDevtools()}
      >
        <Icon icon={SquareTerminal} size={15} />
      </button>
    </nav>
  );
}
