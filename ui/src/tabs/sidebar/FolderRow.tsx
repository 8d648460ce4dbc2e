import { ChevronDown, ChevronRight, Folder, FolderOpen } from "lucide-react";
import { memo } from "react";
import { useShellState } from "../../store/context";
import { Icon } from "../../ui/Icon";
import type { TabFolderNode } from "../model/tabTree";
import { INDENT, rowMenuHandler, stopPointer, useIsTabStop, type RowProps } from "./common";
import { RenameField } from "../../ui/RenameField";
import { useTabDragItem } from "../drag/TabDragAndDrop";
import { useSidebarActions } from "./sidebarActions";
import { useTreeActions } from "../treeActions";

type FolderRowProps = RowProps & { folder: TabFolderNode };

export const FolderRow = memo(FolderRowView);

function FolderRowView({ folder, depth, orientation }: FolderRowProps) {
  const { cancelRename, openContextMenu, saveFolderName } = useSidebarActions();
  const { toggleFolder } = useTreeActions();
  const tabStop = useIsTabStop(folder.id);
  const renameText = useShellState((state) => (state.folderRename.id === folder.id ? state.folderRename.text : null));
  const renaming = renameText !== null;
  const { setNodeRef, dragHandlers, targetAttributes, dropClass, isDragging } = useTabDragItem(
    folder.id,
    "tabs",
    renaming,
  );
  // A folder being dragged shows closed: its rows go with it.
  const open = !folder.collapsed && !isDragging;
  const vertical = orientation === "vertical";
  const style = vertical ? { paddingLeft: depth * INDENT + 6 } : { marginTop: depth * 10 || undefined, paddingLeft: 6 };
  return (
    <div
      ref={setNodeRef}
      {...dragHandlers}
      {...targetAttributes}
      role="treeitem"
      aria-level={depth + 1}
      aria-expanded={open}
      aria-label={`Folder ${folder.title}`}
      tabIndex={tabStop ? 0 : -1}
      data-tab-node-id={folder.id}
      className={dropClass ? `tab-folder-row ${dropClass}` : "tab-folder-row"}
      style={style}
      onClick={() => toggleFolder(folder.id)}
      onContextMenu={rowMenuHandler(openContextMenu, folder.id)}
    >
      <button
        type="button"
        className="tab-folder-toggle"
        aria-label={`${open ? "Collapse" : "Expand"} ${folder.title}`}
        tabIndex={-1}
        onPointerDown={stopPointer}
        onClick={(event) => {
          event.stopPropagation();
          toggleFolder(folder.id);
        }}
      >
        <Icon icon={open ? ChevronDown : ChevronRight} size={13} />
      </button>
      <Icon icon={open ? FolderOpen : Folder} size={14} />
      {renaming ? (
        <RenameField
          label="Tab folder name"
          initial={renameText}
          onSave={(text) => saveFolderName(folder.id, text)}
          onCancel={cancelRename}
        />
      ) : (
        <span className="tab-title">{folder.title}</span>
      )}
      {open && folder.children.length === 0 && !renaming && <span className="tab-folder-hint">Drop tabs here</span>}
    </div>
  );
}
