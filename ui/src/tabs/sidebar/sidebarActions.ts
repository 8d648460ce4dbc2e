// The tab sidebar itself: its panel, size and rows (renaming, menus, icons).
import { invokeCommand } from "../../bridge/bridge";
import { perWindow, useShell } from "../../store/context";
import { windowCalls } from "../../store/door";
import { NO_RENAME, updateField, type ContextMenuTarget, type PanelName } from "../../store/store";
import { getTreeNode } from "../../tree/tree";
import { NEW_FOLDER_TITLE, type TabTreeNode } from "../model/tabTree";
import { treeActions } from "../treeActions";

export const sidebarActions = perWindow((shell) => {
  const { store } = shell;
  const get = store.getState;
  const set = store.setState;
  const tree = () => get().tabTree as TabTreeNode[];

  /** Shows a panel of the sidebar, the sidebar opened if it was collapsed. */
  const revealPanel = (panel: PanelName) => windowCalls(shell).revealPanel(panel);
  const revealTabsPanel = () => revealPanel("tabs");

  const startRename = (id: string) => {
    revealTabsPanel();
    const node = getTreeNode(tree(), id);
    if (node && node.type === "folder") {
      set({ folderRename: { id, text: node.title } });
      return;
    }
    const { tabsById, tabNames } = get();
    const tab = tabsById.get(id);
    set({ tabRename: { id, text: tabNames[id] || tab?.title || "" } });
  };

  const saveTabName = (id: string, text: string) => {
    const name = text.trim();
    updateField(store, "tabNames", (names) => {
      if (name) return { ...names, [id]: name };
      const { [id]: _removed, ...rest } = names;
      return rest;
    });
    set({ tabRename: NO_RENAME });
  };

  const saveFolderName = (id: string, text: string) => {
    set({ folderRename: NO_RENAME });
    treeActions(shell).dispatchTree({ type: "folderRenamed", id, title: text.trim() || NEW_FOLDER_TITLE });
  };

  const cancelRename = () => set({ tabRename: NO_RENAME, folderRename: NO_RENAME });

  /** A new folder, its name ready to be typed. */
  const createFolder = () => {
    const folder = treeActions(shell).addFolder();
    revealTabsPanel();
    set({ folderRename: { id: folder.id, text: folder.title } });
  };

  /** Opens the menu of a tab or folder; a new opening replaces the open one. */
  const openContextMenu = (
    id: string,
    x: number,
    y: number,
    how: Pick<ContextMenuTarget, "pointer" | "byKeyboard"> = {},
  ) => {
    const node = getTreeNode(tree(), id);
    set({ contextMenu: { id, type: node && node.type === "folder" ? "folder" : "tab", x, y, ...how } });
  };

  const closeContextMenu = () => set({ contextMenu: null });

  /** A tab's icon, as image data. */
  const showTabImage = (tabId: string, source: string) =>
    updateField(store, "tabImages", (images) => ({ ...images, [tabId]: source }));

  /** Many tabs' icons at once (a restored session's), tab id to image data. */
  const showTabImages = (sources: Record<string, string>) =>
    updateField(store, "tabImages", (images) => ({ ...images, ...sources }));

  /** An icon that failed to load, or belongs to an earlier page, is dropped; the tab shows its placeholder. */
  const forgetTabImage = (tabId: string) =>
    updateField(store, "tabImages", (images) => {
      const { [tabId]: _broken, ...rest } = images;
      return rest;
    });

  return {
    startRename,
    saveTabName,
    saveFolderName,
    cancelRename,
    createFolder,
    openContextMenu,
    closeContextMenu,
    showTabImage,
    showTabImages,
    forgetTabImage,
    /** The icon address the core found for a tab's page; unreported, the tab keeps its placeholder. */
    askTabIcon: (tabId: string) => invokeCommand("get_tab_favicon", { tabId }),
    showPanel: (panel: PanelName) => updateField(store, "sidebarPanel", panel),
    revealPanel,
    toggleCollapsed: () => updateField(store, "sidebarCollapsed", (collapsed) => !collapsed),
    /** The sidebar's width, or a change of the width it has. */
    setWidth: (width: number | ((width: number) => number)) => updateField(store, "sidebarWidth", width),
    /** The row that keeps the keyboard's place in the tree. */
    focusRow: (id: string) => updateField(store, "focusedRowId", id),
  };
});

export const useSidebarActions = () => sidebarActions(useShell());
