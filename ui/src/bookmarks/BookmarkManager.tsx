// The sidebar's bookmarks panel: search, the add/edit form, folders, native
// context menus and drag and drop, all changing the tree through
// `bookmarksReducer`. Saving the changed tree is useBookmarkPersistence's.
// Only the rows on screen are rendered: a folder may hold 100,000 bookmarks.
import { DndContext, DragOverlay, useDraggable, useDroppable } from "@dnd-kit/core";
import {
  ChevronDown,
  ChevronRight,
  Folder,
  FolderOpen,
  FolderPlus,
  Pencil,
  Plus,
  Search,
  Star,
  Trash2,
  X,
} from "lucide-react";
import { useVirtualizer } from "@tanstack/react-virtual";
import {
  useCallback,
  useEffect,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
  type MouseEvent,
  type ReactNode,
} from "react";
import { popupNativeMenu, type NativeMenuItem } from "../bridge/bridge";
import type { Bookmark, BookmarkFolder, BookmarkNode } from "../bridge/types";
import { reported } from "../store/commands";
import { useWindowCalls } from "../store/door";
import { useShell, useShellState } from "../store/context";
import { RenameField } from "../ui/RenameField";
import { isIconCopy } from "../ui/tabIconSource";
import { TreeKeyboardScope } from "../ui/TreeKeyboardScope";
import { rangeWithKept } from "../ui/keptRows";
import { flattenTree, getTreeNode } from "../tree/tree";
import { Icon } from "../ui/Icon";
import { OverWindow } from "../ui/OverWindow";
import { filterBookmarks } from "./model";
import { useBookmarkActions } from "./bookmarkActions";
import { useBookmarkForm } from "./BookmarkForm";
import { useBookmarkDrag, type DropIndicator } from "./useBookmarkDrag";
import "./bookmarks.css";

const INDENT = 14;
/** Rows rendered beyond the visible ones, above and below. */
const OVERSCAN = 8;
const ROW_GAP = 1;
const NEW_FOLDER_TITLE = "New Folder";

const stopPointer = (event: { stopPropagation(): void }) => event.stopPropagation();

function isTextField(target: EventTarget | null): boolean {
  return target instanceof HTMLElement && target.closest("input, textarea, [contenteditable='true']") !== null;
}

function folderIds(nodes: readonly BookmarkNode[], into: Set<string> = new Set()): Set<string> {
  for (const node of nodes) {
    if (node.type === "folder") {
      into.add(node.id);
      folderIds(node.children, into);
    }
  }
  return into;
}

/** The rows of a row item: the row itself is the drag handle and the drop target. */
function useRowDnd(id: string, disabled: boolean, measure: (element: HTMLElement | null) => void) {
  const draggable = useDraggable({ id, disabled });
  const droppable = useDroppable({ id });
  // One callback for the row's life: a new one at each render would detach the row from the
  // drag and drop and the list for a moment, which a drag in progress takes for leaving it.
  const { setNodeRef: setDragNode, setActivatorNodeRef: setActivator } = draggable;
  const { setNodeRef: setDropNode } = droppable;
  const setRef = useCallback(
    (element: HTMLElement | null) => {
      setDragNode(element);
      setActivator(element);
      setDropNode(element);
      measure(element);
    },
    [setDragNode, setActivator, setDropNode, measure],
  );
  return { setRef, listeners: draggable.listeners ?? {} };
}

function indicatorClass(indicator: DropIndicator | null, id: string): string {
  return indicator && indicator.overId === id ? ` drop-${indicator.zone}` : "";
}

function RowButton({ label, icon, onClick }: { label: string; icon: typeof Star; onClick: () => void }) {
  return (
    <button
      type="button"
      className="bookmark-row-button"
      aria-label={label}
      title={label}
      tabIndex={-1}
      onPointerDown={stopPointer}
      onKeyDown={stopPointer}
      onClick={(event) => {
        event.stopPropagation();
        onClick();
      }}
    >
      <Icon icon={icon} size={13} />
    </button>
  );
}

function BookmarkIcon({ favicon }: { favicon?: string | null }) {
  const [broken, setBroken] = useState(false);
  useEffect(() => setBroken(false), [favicon]);
  if (!isIconCopy(favicon)) return <Icon icon={Star} size={14} />;
  if (broken) return <span className="bookmark-icon-space" aria-hidden="true" />;
  return <img className="bookmark-favicon" src={favicon} alt="" onError={() => setBroken(true)} />;
}

/** Where the list puts a row: its index among the rows and its offset from the top. */
interface RowPlace {
  index: number;
  start: number;
  measure: (element: HTMLElement | null) => void;
}

interface RowCommon {
  depth: number;
  tabStop: string;
  indicator: DropIndicator | null;
  place: RowPlace;
  onMenu: (node: BookmarkNode, event: MouseEvent) => void;
}

function rowStyle(depth: number, place: RowPlace) {
  return {
    paddingLeft: depth * INDENT + 4,
    // Placed by its offset, not by a transform: the drag and drop measures rows without theirs.
    position: "absolute" as const,
    top: place.start,
    left: 0,
    right: 0,
  };
}

function FolderItem({
  folder,
  open,
  renameText,
  depth,
  tabStop,
  indicator,
  place,
  onMenu,
  onToggle,
  onNewSubfolder,
  onRename,
  onRenameSave,
  onRenameCancel,
  onDelete,
}: RowCommon & {
  folder: BookmarkFolder;
  open: boolean;
  renameText: string | null;
  onToggle: () => void;
  onNewSubfolder: () => void;
  onRename: () => void;
  onRenameSave: (text: string) => void;
  onRenameCancel: () => void;
  onDelete: () => void;
}) {
  const renaming = renameText !== null;
  const { setRef, listeners } = useRowDnd(folder.id, renaming, place.measure);
  return (
    <div
      ref={setRef}
      {...listeners}
      role="treeitem"
      aria-level={depth + 1}
      aria-expanded={open}
      aria-label={folder.title}
      tabIndex={tabStop === folder.id ? 0 : -1}
      data-bookmark-id={folder.id}
      data-index={place.index}
      className={`bookmark-row bookmark-folder-row${indicatorClass(indicator, folder.id)}`}
      style={rowStyle(depth, place)}
      onClick={() => {
        if (!renaming) onToggle();
      }}
      onContextMenu={(event) => onMenu(folder, event)}
    >
      <button
        type="button"
        className="bookmark-folder-toggle"
        aria-label={`${open ? "Collapse" : "Expand"} ${folder.title}`}
        tabIndex={-1}
        onPointerDown={stopPointer}
        onKeyDown={stopPointer}
        onClick={(event) => {
          event.stopPropagation();
          onToggle();
        }}
      >
        <Icon icon={open ? ChevronDown : ChevronRight} size={13} />
      </button>
      <Icon icon={open ? FolderOpen : Folder} size={14} />
      {renaming ? (
        <RenameField label="Folder name" initial={renameText} onSave={onRenameSave} onCancel={onRenameCancel} />
      ) : (
        <span className="bookmark-title">{folder.title}</span>
      )}
      {open && folder.children.length === 0 && !renaming && <span className="bookmark-folder-hint">Empty folder</span>}
      <span className="bookmark-row-buttons">
        <RowButton label={`Create subfolder in ${folder.title}`} icon={FolderPlus} onClick={onNewSubfolder} />
        <RowButton label={`Rename ${folder.title}`} icon={Pencil} onClick={onRename} />
        <RowButton label={`Delete ${folder.title}`} icon={Trash2} onClick={onDelete} />
      </span>
    </div>
  );
}

function BookmarkItem({
  bookmark,
  depth,
  tabStop,
  indicator,
  place,
  editing,
  onMenu,
  onOpen,
  onEdit,
  onDelete,
}: RowCommon & {
  bookmark: Bookmark;
  editing: ReactNode | null;
  onOpen: () => void;
  onEdit: () => void;
  onDelete: () => void;
}) {
  const { setRef, listeners } = useRowDnd(bookmark.id, editing !== null, place.measure);
  return (
    <div
      ref={setRef}
      {...(editing ? {} : listeners)}
      role="treeitem"
      aria-level={depth + 1}
      aria-label={bookmark.title}
      tabIndex={tabStop === bookmark.id ? 0 : -1}
      data-bookmark-id={bookmark.id}
      data-index={place.index}
      className={`bookmark-row bookmark-item-row${indicatorClass(indicator, bookmark.id)}${editing ? " editing" : ""}`}
      style={rowStyle(depth, place)}
      onClick={editing ? undefined : onOpen}
      onContextMenu={(event) => onMenu(bookmark, event)}
    >
      {editing ?? (
        <>
          <span className="bookmark-icon">
            <BookmarkIcon favicon={bookmark.favicon} />
          </span>
          <span className="bookmark-text">
            <span className="bookmark-title">{bookmark.title}</span>
            <span className="bookmark-url">{bookmark.url}</span>
          </span>
          <span className="bookmark-row-buttons">
            <RowButton label={`Edit ${bookmark.title}`} icon={Pencil} onClick={onEdit} />
            <RowButton label={`Delete ${bookmark.title}`} icon={Trash2} onClick={onDelete} />
          </span>
        </>
      )}
    </div>
  );
}

export function BookmarkManager() {
  const { store } = useShell();
  const { dispatchBookmarks, openLinkInNewTab, openLinkInNewWindow } = useBookmarkActions();
  const { openAddress } = useWindowCalls();
  const nodes = useShellState((state) => state.bookmarks.nodes);
  const expandedFolderIds = useShellState((state) => state.bookmarks.expandedFolderIds);
  const [search, setSearch] = useState("");
  const [rename, setRename] = useState<{ id: string; text: string }>({ id: "", text: "" });
  const [focusedId, setFocusedId] = useState("");
  const scrollRef = useRef<HTMLDivElement | null>(null);
  const { drag, indicator, sensors, collisionDetection, onDragStart, onDragMove, onDragEnd, endDrag } = useBookmarkDrag(
    scrollRef,
    (id) => openIds.has(id),
  );
  const { form, openBookmarkForm, editBookmark, element: formElement } = useBookmarkForm(nodes, () => setSearch(""));

  const query = search.trim();
  const shownTree = useMemo(() => (query ? filterBookmarks(nodes, query) : nodes), [nodes, query]);
  const openIds = useMemo(() => {
    const open = query ? folderIds(shownTree) : new Set(expandedFolderIds);
    // A folder being dragged shows closed.
    if (drag) open.delete(drag.id);
    return open;
  }, [query, shownTree, expandedFolderIds, drag]);
  const rows = useMemo(() => flattenTree(shownTree, openIds), [shownTree, openIds]);
  const tabStop = rows.some((row) => row.node.id === focusedId) ? focusedId : (rows[0]?.node.id ?? "");

  // ---- The rows on screen ------------------------------------------------------

  const ids = useMemo(() => rows.map((row) => row.node.id), [rows]);
  // Rows that stay rendered wherever the list is scrolled: the focused one keeps the keyboard,
  // the dragged one its drag, the edited and renamed ones their fields.
  const keptKey = [tabStop, drag?.id, form.editingId, rename.id].filter(Boolean).join("\n");
  const keptIndexes = useMemo(() => {
    const wanted = new Set(keptKey.split("\n"));
    const indexes: number[] = [];
    ids.forEach((id, index) => wanted.has(id) && indexes.push(index));
    return indexes;
  }, [ids, keptKey]);
  // The same functions while the same rows show: the list works out every row's place again
  // when either changes, which a scroll or a key must not cost in a folder of 100,000.
  const estimateSize = useCallback((index: number) => (rows[index]?.node.type === "folder" ? 30 : 42), [rows]);
  const getItemKey = useCallback((index: number) => rows[index]?.node.id ?? index, [rows]);
  const virtualizer = useVirtualizer({
    count: rows.length,
    getScrollElement: () => scrollRef.current,
    estimateSize,
    getItemKey,
    overscan: OVERSCAN,
    gap: ROW_GAP,
    rangeExtractor: rangeWithKept(keptIndexes),
  });

  // A row the keys move to may lie outside the rendered ones: it is scrolled to and kept
  // rendered, and takes the focus once it is there.
  const pendingFocus = useRef("");
  const focusRow = (index: number) => {
    const row = rows[index];
    if (!row) return;
    pendingFocus.current = row.node.id;
    setFocusedId(row.node.id);
    // Scrolled to at once; the virtualizer's own scrolling waits for frames to settle.
    const offset = virtualizer.getOffsetForIndex(index, "auto");
    if (offset && scrollRef.current) scrollRef.current.scrollTop = offset[0];
  };
  useLayoutEffect(() => {
    const id = pendingFocus.current;
    if (!id) return;
    const element = scrollRef.current?.querySelector<HTMLElement>(`[data-bookmark-id="${CSS.escape(id)}"]`);
    if (!element) return;
    pendingFocus.current = "";
    element.focus({ preventScroll: true });
  });
  const places = { ids, parentOf: (index: number) => rows[index]?.parentId ?? null, focus: focusRow };

  // ---- Folders -----------------------------------------------------------------

  const newFolder = (parentId: string | null) => {
    const folder: BookmarkFolder = { id: crypto.randomUUID(), type: "folder", title: NEW_FOLDER_TITLE, children: [] };
    dispatchBookmarks({ type: "added", node: folder, parentId });
    setRename({ id: folder.id, text: NEW_FOLDER_TITLE });
  };

  const saveFolderName = (id: string, text: string) => {
    setRename({ id: "", text: "" });
    dispatchBookmarks({ type: "folderRenamed", id, title: text.trim() || NEW_FOLDER_TITLE });
  };

  const deleteNode = (node: BookmarkNode) => {
    if (node.type === "folder" && !window.confirm(`Delete “${node.title}” and everything inside it?`)) return;
    dispatchBookmarks({ type: "removed", id: node.id });
  };

  // ---- Opening -----------------------------------------------------------------

  const openBookmark = (bookmark: Bookmark) => void openAddress(bookmark.url);

  // ---- Native context menus ----------------------------------------------------

  const showMenu = async (node: BookmarkNode, x: number, y: number) => {
    const items: NativeMenuItem[] =
      node.type === "folder"
        ? [
            { id: "new-bookmark", text: "New Bookmark" },
            { id: "new-folder", text: "New Folder" },
            { id: "rename", text: "Rename" },
            { id: "delete-folder", text: "Delete Folder" },
          ]
        : [
            { id: "open-new-tab", text: "Open Link in New Tab" },
            { id: "open-new-window", text: "Open Link in New Window" },
            { id: "edit", text: "Edit" },
          ];
    const answer = await reported(store, () => popupNativeMenu(x, y, items));
    if (!answer.ok) return;
    const chosen = answer.value;
    if (node.type === "folder") {
      if (chosen === "new-bookmark") openBookmarkForm(node.id);
      else if (chosen === "new-folder") {
        setSearch("");
        newFolder(node.id);
      } else if (chosen === "rename") setRename({ id: node.id, text: node.title });
      else if (chosen === "delete-folder") deleteNode(node);
    } else if (chosen === "open-new-tab") await openLinkInNewTab(node.url);
    else if (chosen === "open-new-window") await openLinkInNewWindow(node.url);
    else if (chosen === "edit") editBookmark(node);
  };

  const onMenu = (node: BookmarkNode, event: MouseEvent) => {
    // A text field keeps the system's own menu.
    if (isTextField(event.target)) return;
    event.preventDefault();
    event.stopPropagation();
    void showMenu(node, event.clientX, event.clientY);
  };

  const dragged = drag ? getTreeNode(nodes, drag.id) : null;

  // ---- Layout ------------------------------------------------------------------

  return (
    <section className="bookmarks-panel" aria-label="Bookmarks">
      <div className="bookmarks-toolbar">
        <div className="bookmarks-search">
          <Icon icon={Search} size={13} />
          <input
            className="bookmarks-search-field"
            aria-label="Search bookmarks"
            placeholder="Find a bookmark"
            value={search}
            onChange={(event) => setSearch(event.target.value)}
          />
          {search && (
            <button
              type="button"
              className="bookmarks-search-clear"
              aria-label="Clear bookmarks search"
              title="Clear bookmarks search"
              onClick={() => setSearch("")}
            >
              <Icon icon={X} size={12} />
            </button>
          )}
        </div>
        <div className="bookmarks-toolbar-buttons">
          <button type="button" className="button-base tab-manager-button" onClick={() => openBookmarkForm(null)}>
            <Icon icon={Plus} size={14} />
            <span>Bookmark</span>
          </button>
          <button type="button" className="button-base tab-manager-button" onClick={() => newFolder(null)}>
            <Icon icon={FolderPlus} size={14} />
            <span>Folder</span>
          </button>
        </div>
      </div>
      {form.adding && formElement}
      <DndContext
        sensors={sensors}
        collisionDetection={collisionDetection}
        onDragStart={onDragStart}
        // The row under the card changes after a move is reported: both follow it.
        onDragMove={onDragMove}
        onDragOver={onDragMove}
        onDragEnd={onDragEnd}
        onDragCancel={endDrag}
      >
        <TreeKeyboardScope
          orientation="vertical"
          idOf={(item) => item.getAttribute("data-bookmark-id") ?? ""}
          onToggle={(id) => dispatchBookmarks({ type: "folderToggled", id })}
          onFocusItem={setFocusedId}
          places={places}
          dragging={drag !== null}
        >
          <div
            ref={scrollRef}
            role="tree"
            aria-label="Saved bookmarks"
            aria-orientation="vertical"
            className="bookmark-tree"
          >
            {rows.length === 0 && (
              <p className="bookmarks-empty">
                {nodes.length === 0 ? "Your saved pages will appear here." : "No matching bookmarks."}
              </p>
            )}
            <div role="none" className="bookmark-tree-rows" style={{ height: virtualizer.getTotalSize() }}>
              {virtualizer.getVirtualItems().map((item) => {
                const { node, depth } = rows[item.index];
                const place = { index: item.index, start: item.start, measure: virtualizer.measureElement };
                const common = { depth, tabStop, indicator, place, onMenu };
                if (node.type === "folder") {
                  return (
                    <FolderItem
                      key={node.id}
                      {...common}
                      folder={node}
                      open={openIds.has(node.id)}
                      renameText={rename.id === node.id ? rename.text : null}
                      onToggle={() => dispatchBookmarks({ type: "folderToggled", id: node.id })}
                      onNewSubfolder={() => newFolder(node.id)}
                      onRename={() => setRename({ id: node.id, text: node.title })}
                      onRenameSave={(text) => saveFolderName(node.id, text)}
                      onRenameCancel={() => setRename({ id: "", text: "" })}
                      onDelete={() => deleteNode(node)}
                    />
                  );
                }
                return (
                  <BookmarkItem
                    key={node.id}
                    {...common}
                    bookmark={node}
                    editing={form.editingId === node.id ? formElement : null}
                    onOpen={() => openBookmark(node)}
                    onEdit={() => editBookmark(node)}
                    onDelete={() => deleteNode(node)}
                  />
                );
              })}
            </div>
          </div>
        </TreeKeyboardScope>
        <OverWindow>
          <DragOverlay dropAnimation={null}>
            {dragged ? (
              <div className="bookmark-drag-card">
                <Icon icon={dragged.type === "folder" ? Folder : Star} size={14} />
                <span>{dragged.title}</span>
              </div>
            ) : null}
          </DragOverlay>
        </OverWindow>
      </DndContext>
    </section>
  );
}
