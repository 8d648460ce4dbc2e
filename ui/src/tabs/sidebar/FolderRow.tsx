import { ChevronDown, ChevronRight, Folder, FolderOpen } from "lucide-react";
import { Icon } from "../../ui/Icon";
import type { TabFolderNode } from "../model/tabTree";
import { INDENT, rowMenuHandler, stopPointer, type RowProps } from "./common";
import { RenameField } from "./RenameField";

export function FolderRow({ panel, folder, depth, orientation, tabStop }: RowProps & { folder: TabFolderNode }) {
  const open = !folder.collapsed;
  const renaming = panel.folderRename.id === folder.id;
  const vertical = orientation === "vertical";
  const style = vertical ? { paddingLeft: depth * INDENT + 6 } : { marginTop: depth * 10 || undefined, paddingLeft: 6 };
  return (
    <div
      role="treeitem"
      aria-level={depth + 1}
      aria-expanded={open}
      aria-label={`Folder ${folder.title}`}
      tabIndex={tabStop === folder.id ? 0 : -1}
      data-tab-node-id={folder.id}
      className="tab-folder-row"
      style={style}
      onClick={() => panel.toggleFolder(folder.id)}
      onContextMenu={rowMenuHandler(panel, folder.id)}
    >
      <button
        type="button"
        className="tab-folder-toggle"
        aria-label={`${open ? "Collapse" : "Expand"} ${folder.title}`}
        tabIndex={-1}
        onPointerDown={stopPointer}
        onClick={(event) => {
          event.stopPropagation();
          panel.toggleFolder(folder.id);
        }}
      >
        <Icon icon={open ? ChevronDown : ChevronRight} size={13} />
      </button>
      <Icon icon={open ? FolderOpen : Folder} size={14} />
      {renaming ? (
        <RenameField
          label="Tab folder name"
          initial={panel.folderRename.text}
          onSave={(text) => panel.saveFolderName(folder.id, text)}
          onCancel={panel.cancelRename}
        />
      ) : (
        <span className="tab-title">{folder.title}</span>
      )}
      {open && folder.children.length === 0 && <span className="tab-folder-hint">Drop tabs here</span>}
    </div>
  );
}
