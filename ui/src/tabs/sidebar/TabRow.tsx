import { EyeOff, X } from "lucide-react";
import { memo } from "react";
import { Icon } from "../../ui/Icon";
import { useTabDragItem } from "../drag/TabDragAndDrop";
import { INDENT, rowMenuHandler, stopPointer, useIsTabStop, type RowProps } from "./common";
import { RenameField } from "../../ui/RenameField";
import { TabIcon } from "./TabIcon";
import { useTabRowState } from "./tabRowStates";
import { useSidebarActions } from "./sidebarActions";
import { useTabActions } from "../tabActions";

type TabRowProps = RowProps & {
  tabId: string;
  inSplit?: boolean;
};

/** A tab's row reads its own tab's state: a change to one tab draws that row only. */
export const TabRow = memo(TabRowView);

function TabRowView({ tabId, depth, orientation, inSplit = false }: TabRowProps) {
  const { cancelRename, openContextMenu, saveTabName, startRename } = useSidebarActions();
  const { closeTab, selectTab } = useTabActions();
  const { tab, name, active, renameText } = useTabRowState(tabId);
  const tabStop = useIsTabStop(tabId);
  const renaming = renameText !== null;
  const { setNodeRef, dragHandlers, targetAttributes, dropClass } = useTabDragItem(tabId, "tabs", renaming);
  if (!tab) return null;
  const vertical = orientation === "vertical";
  const indent = vertical && !inSplit && depth > 0 ? depth * INDENT + 7 : 0;
  const style = vertical
    ? { marginLeft: indent || undefined, width: indent ? `calc(100% - ${indent}px)` : undefined }
    : { marginTop: depth * 10 || undefined };

  return (
    <div
      ref={setNodeRef}
      {...dragHandlers}
      {...targetAttributes}
      role="treeitem"
      aria-level={depth + 1}
      aria-label={name}
      aria-selected={active}
      aria-current={active ? "page" : undefined}
      tabIndex={tabStop ? 0 : -1}
      data-tab-node-id={tab.id}
      data-tab-id={tab.id}
      className={["tab-row", active && "is-selected", dropClass].filter(Boolean).join(" ")}
      style={style}
      title={name}
      onClick={() => void selectTab(tab.id)}
      onContextMenu={rowMenuHandler(openContextMenu, tab.id)}
    >
      <TabIcon tab={tab} />
      {renaming ? (
        <RenameField
          label="Tab name"
          initial={renameText}
          onSave={(text) => saveTabName(tab.id, text)}
          onCancel={cancelRename}
        />
      ) : (
        <span className="tab-title" onDoubleClick={() => startRename(tab.id)}>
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
          void closeTab(tab.id);
        }}
      >
        <Icon icon={X} size={13} />
      </button>
    </div>
  );
}
