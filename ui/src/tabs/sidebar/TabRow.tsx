import { EyeOff, X } from "lucide-react";
import type { TabState } from "../../bridge/types";
import { Icon } from "../../ui/Icon";
import { displayName } from "../model/displayRows";
import { INDENT, rowMenuHandler, stopPointer, type RowProps } from "./common";
import { RenameField } from "./RenameField";
import { TabIcon } from "./TabIcon";

export function TabRow({ panel, tab, depth, orientation, tabStop, onImageError, inSplit = false }: RowProps & {
  tab: TabState;
  inSplit?: boolean;
}) {
  const { model, tabRename } = panel;
  const name = displayName(tab, model.tabNames);
  const active = tab.id === model.activeTabId;
  const renaming = tabRename.id === tab.id;
  const vertical = orientation === "vertical";
  const indent = vertical && !inSplit && depth > 0 ? depth * INDENT + 7 : 0;
  const style = vertical
    ? { marginLeft: indent || undefined, width: indent ? `calc(100% - ${indent}px)` : undefined }
    : { marginTop: depth * 10 || undefined };

  return (
    <div
      role="treeitem"
      aria-level={depth + 1}
      aria-label={name}
      aria-selected={active}
      aria-current={active ? "page" : undefined}
      tabIndex={tabStop === tab.id ? 0 : -1}
      data-tab-node-id={tab.id}
      data-tab-id={tab.id}
      className={active ? "tab-row is-selected" : "tab-row"}
      style={style}
      title={name}
      onClick={() => void panel.selectTab(tab.id)}
      onContextMenu={rowMenuHandler(panel, tab.id)}
    >
      <TabIcon tab={tab} image={model.tabImages[tab.id]} onImageError={onImageError} />
      {renaming ? (
        <RenameField
          label="Tab name"
          initial={tabRename.text}
          onSave={(text) => panel.saveTabName(tab.id, text)}
          onCancel={panel.cancelRename}
        />
      ) : (
        <span className="tab-title" onDoubleClick={() => panel.startRename(tab.id)}>
          {name}
        </span>
      )}
      {tab.private && (
        <span className="tab-private-mark" role="img" aria-label="Private tab" title="Private tab">
          <Icon icon={EyeOff} size={13} />
        </span>
      )}
      <button
        type="button"
        className="tab-close"
        aria-label={`Close ${name}`}
        title={`Close ${name}`}
        tabIndex={-1}
        onPointerDown={stopPointer}
        onClick={(event) => {
          event.stopPropagation();
          void panel.closeTab(tab.id);
        }}
      >
        <Icon icon={X} size={13} />
      </button>
    </div>
  );
}
