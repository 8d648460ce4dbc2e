import type { TabPanel } from "../useTabPanel";
import { displayName } from "../model/displayRows";
import { rowMenuHandler } from "./common";
import { RenameField } from "./RenameField";
import { TabIcon } from "./TabIcon";

/** Target id of a drop at the end of the pinned row. */
export const PINNED_END_ID = "__pinned_tabs_end__";

export function PinnedRow({ panel, onImageError }: { panel: TabPanel; onImageError: (tabId: string) => void }) {
  const { model, tabRename } = panel;
  const pinned = model.pinnedTabs
    .map((id) => model.tabs.find((tab) => tab.id === id))
    .filter((tab) => tab !== undefined);
  return (
    <div role="group" aria-label="Pinned tabs" className="pinned-row" data-drop-id={PINNED_END_ID}>
      {pinned.length === 0 && <span className="pinned-hint">Drop tabs here to pin</span>}
      {pinned.map((tab) => {
        const name = displayName(tab, model.tabNames);
        if (tabRename.id === tab.id) {
          return (
            <RenameField
              key={tab.id}
              label="Tab name"
              initial={tabRename.text}
              onSave={(text) => panel.saveTabName(tab.id, text)}
              onCancel={panel.cancelRename}
            />
          );
        }
        return (
          <button
            key={tab.id}
            type="button"
            className={tab.id === model.activeTabId ? "pinned-tab is-selected" : "pinned-tab"}
            aria-label={`Pinned tab: ${name}`}
            title={name}
            data-tab-id={tab.id}
            onClick={() => void panel.selectTab(tab.id)}
            onContextMenu={rowMenuHandler(panel, tab.id, 8)}
          >
            <TabIcon tab={tab} image={model.tabImages[tab.id]} onImageError={onImageError} />
          </button>
        );
      })}
    </div>
  );
}
