import { Folder, FolderOpen, Plus, SquareTerminal } from "lucide-react";
import { invokeCommand } from "../../bridge/bridge";
import type { TabState } from "../../bridge/types";
import { primaryModifierLabel } from "../../shortcuts/shortcuts";
import { Icon } from "../../ui/Icon";
import { displayName } from "../model/displayRows";
import type { TabPanel } from "../useTabPanel";
import { rowMenuHandler } from "./common";
import { TabIcon } from "./TabIcon";
import { useDisplayRows } from "./TabTree";

/** The collapsed sidebar: one small button per pinned tab and per shown row. */
export function CollapsedRail({ panel, onImageError }: { panel: TabPanel; onImageError: (tabId: string) => void }) {
  const { model } = panel;
  const rows = useDisplayRows(panel);
  const tabOf = (id: string) => model.tabs.find((tab) => tab.id === id);
  const pinned = model.pinnedTabs.map(tabOf).filter((tab) => tab !== undefined);

  const tabButton = (tab: TabState, label = displayName(tab, model.tabNames)) => (
    <button
      key={tab.id}
      type="button"
      className={tab.id === model.activeTabId ? "rail-button is-selected" : "rail-button"}
      aria-label={label}
      title={displayName(tab, model.tabNames)}
      data-tab-id={tab.id}
      onClick={() => void panel.selectTab(tab.id)}
      onContextMenu={rowMenuHandler(panel, tab.id, 8)}
    >
      <TabIcon tab={tab} image={model.tabImages[tab.id]} onImageError={onImageError} />
    </button>
  );

  return (
    <nav className="collapsed-rail" aria-label="Tabs">
      <button
        type="button"
        className="rail-button"
        aria-label="New tab"
        title={`New tab (${primaryModifierLabel()}+T)`}
        onClick={() => void model.createTab()}
      >
        <Icon icon={Plus} size={15} />
      </button>
      {pinned.length > 0 && (
        <div className="rail-pinned">
          {pinned.map((tab) => tabButton(tab, `Pinned tab: ${displayName(tab, model.tabNames)}`))}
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
              onClick={() => panel.toggleFolder(node.id)}
              onContextMenu={rowMenuHandler(panel, node.id, 8)}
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
        onClick={() => void invokeCommand("toggle_devtools").catch(model.reportError)}
      >
        <Icon icon={SquareTerminal} size={15} />
      </button>
    </nav>
  );
}
