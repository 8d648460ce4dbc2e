import { EyeOff, FolderPlus, Plus } from "lucide-react";
import { actionByName } from "../../actions/registry";
import { useExecute } from "../../actions/useAction";
import { actionTitle } from "../../shortcuts/shortcuts";
import { Icon } from "../../ui/Icon";
import type { Orientation } from "./common";
import { PinnedRow } from "./PinnedRow";
import { TabTree } from "./TabTree";
import { TabDragAndDrop } from "../drag/TabDragAndDrop";
import { useSidebarActions } from "./sidebarActions";

export function TabManager({ orientation }: { orientation: Orientation }) {
  const { createFolder } = useSidebarActions();
  const run = useExecute();
  return (
    <div className={`tab-manager ${orientation}`}>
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
