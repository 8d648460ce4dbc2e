import { useMemo } from "react";
import type { TabState } from "../../bridge/types";
import { useShellFields } from "../../store/context";
import { usePinnedRowDrop, useTabDragItem } from "../drag/TabDragAndDrop";
import { displayName } from "../model/displayRows";
import { rowMenuHandler } from "./common";
import { RenameField } from "../../ui/RenameField";
import { TabIcon } from "./TabIcon";
import { useSidebarActions } from "./sidebarActions";
import { useTabActions } from "../tabActions";

function PinnedButton({ tab, name, active }: { tab: TabState; name: string; active: boolean }) {
  const { openContextMenu } = useSidebarActions();
  const { selectTab } = useTabActions();
  const { setNodeRef, dragHandlers, targetAttributes, dropClass } = useTabDragItem(tab.id, "pinned");
  return (
    <button
      ref={setNodeRef}
      {...dragHandlers}
      {...targetAttributes}
      type="button"
      className={["pinned-tab", active && "is-selected", dropClass].filter(Boolean).join(" ")}
      aria-label={`Pinned tab: ${name}`}
      title={name}
      data-tab-id={tab.id}
      onClick={() => void selectTab(tab.id)}
      onContextMenu={rowMenuHandler(openContextMenu, tab.id, 8)}
    >
      <TabIcon tab={tab} />
    </button>
  );
}

export function PinnedRow() {
  const { cancelRename, saveTabName } = useSidebarActions();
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
  const drop = usePinnedRowDrop();
  return (
    <div
      ref={drop.setNodeRef}
      role="group"
      aria-label="Pinned tabs"
      className={drop.highlighted ? "pinned-row is-drop-target" : "pinned-row"}
      {...drop.targetAttributes}
    >
      {pinned.length === 0 && <span className="pinned-hint">Drop tabs here to pin</span>}
      {pinned.map((tab) => {
        // The button being renamed is no drop target: it is a field for now.
        if (tabRename.id === tab.id) {
          return (
            <RenameField
              key={tab.id}
              label="Tab name"
              initial={tabRename.text}
              onSave={(text) => saveTabName(tab.id, text)}
              onCancel={cancelRename}
            />
          );
        }
        return (
          <PinnedButton key={tab.id} tab={tab} name={displayName(tab, tabNames)} active={tab.id === activeTabId} />
        );
      })}
    </div>
  );
}
