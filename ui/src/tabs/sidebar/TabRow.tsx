import { EyeOff, X } from "lucide-react";
import { memo } from "react";
import type { TabState } from "../../bridge/types";
import { useActions, useShellState } from "../../shell/context";
import { Icon } from "../../ui/Icon";
import { displayName } from "../model/displayRows";
import { useTabDragItem } from "../drag/TabDragAndDrop";
import { INDENT, rowMenuHandler, sameRowProps, stopPointer, type RowProps } from "./common";
import { RenameField } from "./RenameField";
import { TabIcon } from "./TabIcon";

type TabRowProps = RowProps & {
  tab: TabState;
  inSplit?: boolean;
};

export const TabRow = memo(
  TabRowView,
  sameRowProps<TabRowProps>((props) => props.tab.id),
);

function TabRowView({ tab, depth, orientation, tabStop, inSplit = false }: TabRowProps) {
  const actions = useActions();
  const name = useShellState((state) => displayName(tab, state.tabNames));
  const active = useShellState((state) => state.activeTabId === tab.id);
  const renameText = useShellState((state) => (state.tabRename.id === tab.id ? state.tabRename.text : null));
  const renaming = renameText !== null;
  const { setNodeRef, dragHandlers, dropClass } = useTabDragItem(tab.id, "tabs", renaming);
  const vertical = orientation === "vertical";
  const indent = vertical && !inSplit && depth > 0 ? depth * INDENT + 7 : 0;
  const style = vertical
    ? { marginLeft: indent || undefined, width: indent ? `calc(100% - ${indent}px)` : undefined }
    : { marginTop: depth * 10 || undefined };

  return (
    <div
      ref={setNodeRef}
      {...dragHandlers}
      role="treeitem"
      aria-level={depth + 1}
      aria-label={name}
      aria-selected={active}
      aria-current={active ? "page" : undefined}
      tabIndex={tabStop === tab.id ? 0 : -1}
      data-tab-node-id={tab.id}
      data-tab-id={tab.id}
      className={["tab-row", active && "is-selected", dropClass].filter(Boolean).join(" ")}
      style={style}
      title={name}
      onClick={() => void actions.selectTab(tab.id)}
      onContextMenu={rowMenuHandler(actions.openContextMenu, tab.id)}
    >
      <TabIcon tab={tab} />
      {renaming ? (
        <RenameField
          label="Tab name"
          initial={renameText}
          onSave={(text) => actions.saveTabName(tab.id, text)}
          onCancel={actions.cancelRename}
        />
      ) : (
        <span className="tab-title" onDoubleClick={() => actions.startRename(tab.id)}>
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
          void actions.closeTab(tab.id);
        }}
      >
        <Icon icon={X} size={13} />
      </button>
    </div>
  );
}
