import { EyeOff, FolderPlus, Plus } from "lucide-react";
import { primaryModifierLabel } from "../../shortcuts/shortcuts";
import { Icon } from "../../ui/Icon";
import type { TabPanel } from "../useTabPanel";
import type { Orientation } from "./common";
import { PinnedRow } from "./PinnedRow";
import { TabTree } from "./TabTree";

export function TabManager({
  panel,
  orientation,
  onImageError,
}: {
  panel: TabPanel;
  orientation: Orientation;
  onImageError: (tabId: string) => void;
}) {
  const mod = primaryModifierLabel();
  return (
    <div className={`tab-manager ${orientation}`}>
      <div className="tab-manager-toolbar">
        <button
          type="button"
          className="button-base tab-manager-button"
          title={`New tab (${mod}+T)`}
          onClick={() => void panel.model.createTab()}
        >
          <Icon icon={Plus} size={14} />
          <span>Tab</span>
        </button>
        <button
          type="button"
          className="button-base tab-manager-button"
          aria-label="Create tab folder"
          title="Create tab folder"
          onClick={panel.createFolder}
        >
          <Icon icon={FolderPlus} size={14} />
          <span>Folder</span>
        </button>
      </div>
      <PinnedRow panel={panel} onImageError={onImageError} />
      <TabTree panel={panel} orientation={orientation} onImageError={onImageError} />
      <button
        type="button"
        className="button-base tab-manager-button private-tab-button"
        title={`New private tab (${mod}+Shift+N)`}
        onClick={() => void panel.model.createTab(true)}
      >
        <Icon icon={EyeOff} size={14} />
        <span>New private tab</span>
      </button>
    </div>
  );
}
