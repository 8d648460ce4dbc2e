import { EyeOff, FolderPlus, Plus } from "lucide-react";
import { useActions } from "../../shell/context";
import { primaryModifierLabel } from "../../shortcuts/shortcuts";
import { Icon } from "../../ui/Icon";
import type { Orientation } from "./common";
import { PinnedRow } from "./PinnedRow";
import { TabTree } from "./TabTree";

export function TabManager({ orientation }: { orientation: Orientation }) {
  const actions = useActions();
  const mod = primaryModifierLabel();
  return (
    <div className={`tab-manager ${orientation}`}>
      <div className="tab-manager-toolbar">
        <button
          type="button"
          className="button-base tab-manager-button"
          title={`New tab (${mod}+T)`}
          onClick={() => void actions.createTab()}
        >
          <Icon icon={Plus} size={14} />
          <span>Tab</span>
        </button>
        <button
          type="button"
          className="button-base tab-manager-button"
          aria-label="Create tab folder"
          title="Create tab folder"
          onClick={actions.createFolder}
        >
          <Icon icon={FolderPlus} size={14} />
          <span>Folder</span>
        </button>
      </div>
      <PinnedRow />
      <TabTree orientation={orientation} />
      <button
        type="button"
        className="button-base tab-manager-button private-tab-button"
        title={`New private tab (${mod}+Shift+N)`}
        onClick={() => void actions.createTab(true)}
      >
        <Icon icon={EyeOff} size={14} />
        <span>New private tab</span>
      </button>
    </div>
  );
}
