import { useMemo } from "react";
import { useActions, useShellFields } from "../../shell/context";
import { displayName } from "../model/displayRows";
import { rowMenuHandler } from "./common";
import { RenameField } from "./RenameField";
import { TabIcon } from "./TabIcon";

/** Target id of a drop at the end of the pinned row. */
export const PINNED_END_ID = "__pinned_tabs_end__";

export function PinnedRow() {
  const actions = useActions();
  const { pinnedTabs, tabsById, tabNames, activeTabId, tabRename } = useShellFields(
    "pinnedTabs",
    "tabsById",
    "tabNames",
    "activeTabId",
    "tabRename",
  );
  const pinned = useMemo(
    () => pinnedTabs.map((id) => tabsById.get(id)).filter((tab) => tab !== undefined),
    [pinnedTabs, tabsById],
  );
  return (
    <div role="group" aria-label="Pinned tabs" className="pinned-row" data-drop-id={PINNED_END_ID}>
      {pinned.length === 0 && <span className="pinned-hint">Drop tabs here to pin</span>}
      {pinned.map((tab) => {
        const name = displayName(tab, tabNames);
        if (tabRename.id === tab.id) {
          return (
            <RenameField
              key={tab.id}
              label="Tab name"
              initial={tabRename.text}
              onSave={(text) => actions.saveTabName(tab.id, text)}
              onCancel={actions.cancelRename}
            />
          );
        }
        return (
          <button
            key={tab.id}
            type="button"
            className={tab.id === activeTabId ? "pinned-tab is-selected" : "pinned-tab"}
            aria-label={`Pinned tab: ${name}`}
            title={name}
            data-tab-id={tab.id}
            onClick={() => void actions.selectTab(tab.id)}
            onContextMenu={rowMenuHandler(actions.openContextMenu, tab.id, 8)}
          >
            <TabIcon tab={tab} />
          </button>
        );
      })}
    </div>
  );
}
