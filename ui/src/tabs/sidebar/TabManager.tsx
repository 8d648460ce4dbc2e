import { EyeOff, FolderPlus, Plus } from "lucide-react";
import { useEffect, useRef, type RefObject } from "react";
import { actionByName } from "../../actions/registry";
import { useExecute } from "../../actions/useAction";
import { useShellFields } from "../../store/context";
import { actionTitle } from "../../shortcuts/shortcuts";
import { Icon } from "../../ui/Icon";
import type { Orientation } from "./common";
import { PinnedRow } from "./PinnedRow";
import { TabTree } from "./TabTree";
import { TabDragAndDrop } from "../drag/TabDragAndDrop";
import { useSidebarActions } from "./sidebarActions";

/** Apart from the panel, so a switch does not draw the panel again. */
function ActiveRowIntoView({ root }: { root: RefObject<HTMLDivElement | null> }) {
  const { activeTabId, tabTree } = useShellFields("activeTabId", "tabTree");
  useEffect(() => {
    // The active tab's row or strip item comes into view whenever another tab becomes active
    // (or its row first appears, as the tree takes in a new tab).
    if (!activeTabId) return;
    const row = root.current?.querySelector<HTMLElement>(`[data-tab-id="${CSS.escape(activeTabId)}"]`);
    row?.scrollIntoView?.({ block: "nearest", inline: "nearest" });
  }, [activeTabId, tabTree, root]);
  return null;
}

export function TabManager({ orientation }: { orientation: Orientation }) {
  const { createFolder } = useSidebarActions();
  const run = useExecute();
  const root = useRef<HTMLDivElement | null>(null);
  return (
    <div ref={root} className={`tab-manager ${orientation}`}>
      <ActiveRowIntoView root={root} />
      <div className="tab-manager-toolbar">
        <button
          type="button"
          className="button-base tab-manager-button"
          title={actionTitle("new-tab")}
          onClick={() => void run("new-tab", "sidebar")}
        >
          <Icon icon={Plus} size={14} />
          <span>Tab</span>
        </button>
        <button
          type="button"
          className="button-base tab-manager-button"
          aria-label="Create tab folder"
          title="Create tab folder"
          onClick={createFolder}
        >
          <Icon icon={FolderPlus} size={14} />
          <span>Folder</span>
        </button>
      </div>
      <TabDragAndDrop orientation={orientation}>
        <PinnedRow />
        <TabTree orientation={orientation} />
      </TabDragAndDrop>
      <button
        type="button"
        className="button-base tab-manager-button private-tab-button"
        title={actionTitle("new-private-tab")}
        onClick={() => void run("new-private-tab", "sidebar")}
      >
        <Icon icon={EyeOff} size={14} />
        <span>{actionByName("new-private-tab").label}</span>
      </button>
    </div>
  );
}
