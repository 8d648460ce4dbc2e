// The tab panel's state and actions: selection, renaming, folders, pinning,
// the context menu, split drops and the cycle order. Components get it as one
// object and stay small.
import { useCallback, useRef, useState } from "react";
import { invokeCommand } from "../bridge/bridge";
import type { SplitSide } from "../bridge/types";
import type { ShellModel } from "../shell/useShellModel";
import { getTreeNode, removeTreeNode } from "../tree/tree";
import { displayName, isWebsite } from "./model/displayRows";
import { cycleOrder, insertNextTo, newFolder, NEW_FOLDER_TITLE, reconcileTabTree, tabNode } from "./model/tabTree";
import { useTabTree } from "./useTabTree";

export type PanelName = "tabs" | "bookmarks";

export interface ContextMenuTarget {
  id: string;
  type: "tab" | "folder";
  x: number;
  y: number;
}

export interface RenameState {
  id: string;
  text: string;
}

const NO_RENAME: RenameState = { id: "", text: "" };

export const MENU_WIDTH_MAX = 220;

export function menuWidth(windowWidth: number): number {
  return Math.min(MENU_WIDTH_MAX, windowWidth - 16);
}

/** Where a right-click opens the menu: kept inside the window. */
export function menuPointAt(x: number, y: number, windowWidth: number, windowHeight: number) {
  return {
    x: Math.max(8, Math.min(x, windowWidth - menuWidth(windowWidth) - 8)),
    y: Math.min(y, windowHeight - 90),
  };
}

export function useTabPanel(model: ShellModel) {
  const treeApi = useTabTree(model);
  const { latest, dispatch, reorderTabsFromTree } = treeApi;
  const { applySnapshot, reportError, setStatusMessage, setSplit, setTabNames, setPinnedTabs, pinnedTabsRef } = model;
  const { tabsRef, activeTabIdRef, setSidebarCollapsed } = model;

  const [panel, setPanel] = useState<PanelName>("tabs");
  const [menu, setMenu] = useState<ContextMenuTarget | null>(null);
  const [tabRename, setTabRename] = useState<RenameState>(NO_RENAME);
  const [folderRename, setFolderRename] = useState<RenameState>(NO_RENAME);
  const [focusedRowId, setFocusedRowId] = useState("");
  const draggedTabId = useRef("");

  const nameOf = useCallback(
    (id: string) => {
      const tab = model.tabs.find((candidate) => candidate.id === id);
      return tab ? displayName(tab, model.tabNames) : "New Tab";
    },
    [model.tabs, model.tabNames],
  );

  const selectTab = model.selectTab;
  const closeTab = model.closeTab;

  /** create_tab for the menu's actions; the snapshot is applied and returned. */
  const createTab = useCallback(
    async (isPrivate?: boolean) => {
      try {
        const snapshot = await invokeCommand("create_tab", isPrivate === undefined ? {} : { private: isPrivate });
        applySnapshot(snapshot);
        return snapshot;
      } catch (error) {
        reportError(error);
        return null;
      }
    },
    [applySnapshot, reportError],
  );

  const revealTabsPanel = useCallback(() => {
    setSidebarCollapsed(false);
    setPanel("tabs");
  }, [setSidebarCollapsed]);

  const startRename = useCallback(
    (id: string) => {
      revealTabsPanel();
      const node = getTreeNode(latest(), id);
      if (node && node.type === "folder") {
        setFolderRename({ id, text: node.title });
        return;
      }
      const tab = tabsRef.current.find((candidate) => candidate.id === id);
      setTabRename({ id, text: model.tabNames[id] || tab?.title || "" });
    },
    [revealTabsPanel, latest, tabsRef, model.tabNames],
  );

  const saveTabName = useCallback(
    (id: string, text: string) => {
      setTabRename(NO_RENAME);
      const name = text.trim();
      setTabNames((names) => {
        if (name) return { ...names, [id]: name };
        const { [id]: _removed, ...rest } = names;
        return rest;
      });
    },
    [setTabNames],
  );

  const saveFolderName = useCallback(
    (id: string, text: string) => {
      setFolderRename(NO_RENAME);
      dispatch({ type: "folderRenamed", id, title: text.trim() || NEW_FOLDER_TITLE });
    },
    [dispatch],
  );

  const cancelRename = useCallback(() => {
    setTabRename(NO_RENAME);
    setFolderRename(NO_RENAME);
  }, []);

  const createFolder = useCallback(() => {
    const folder = newFolder();
    dispatch({ type: "folderCreated", folder });
    revealTabsPanel();
    setFolderRename({ id: folder.id, text: folder.title });
  }, [dispatch, revealTabsPanel]);

  const toggleFolder = useCallback((id: string) => dispatch({ type: "folderToggled", id }), [dispatch]);

  const togglePin = useCallback(
    (id: string) => {
      const pinned = pinnedTabsRef.current;
      const next = pinned.includes(id) ? pinned.filter((entry) => entry !== id) : [...pinned, id];
      pinnedTabsRef.current = next;
      setPinnedTabs(next);
    },
    [pinnedTabsRef, setPinnedTabs],
  );

  const newTabBelow = useCallback(
    async (id: string) => {
      const snapshot = await createTab();
      if (!snapshot) return;
      const created = snapshot.activeTabId;
      const without = removeTreeNode(latest(), created).nodes;
      const placed = insertNextTo(without, id, tabNode(created), true);
      if (placed.inserted) await reorderTabsFromTree(placed.nodes);
    },
    [createTab, latest, reorderTabsFromTree],
  );

  const duplicateTab = useCallback(
    async (id: string) => {
      const source = tabsRef.current.find((tab) => tab.id === id);
      if (!source) return;
      const snapshot = await createTab(source.private);
      if (!snapshot || !source.url) return;
      try {
        await invokeCommand("navigate", { tabId: snapshot.activeTabId, url: source.url });
      } catch (error) {
        reportError(error);
      }
    },
    [tabsRef, createTab, reportError],
  );

  const endDrag = useCallback(async () => {
    draggedTabId.current = "";
    try {
      await invokeCommand("set_tab_dragging", { dragging: false, tabId: null, targetTabId: null });
    } catch (error) {
      reportError(error);
    }
  }, [reportError]);

  const dropTabIntoSplit = useCallback(
    async (side: string, tabId: string, targetTabId: string) => {
      const tab = tabId || draggedTabId.current;
      if (!tab) {
        setStatusMessage("Choose a loaded tab to create a split view.");
        return;
      }
      try {
        let target = targetTabId;
        if (target === tab) {
          const snapshot = await invokeCommand("create_tab", {});
          applySnapshot(snapshot);
          target = snapshot.activeTabId;
        }
        await invokeCommand("split_tab", { tabId: tab, targetTabId: target, side });
        const tabFirst = side === "left" || side === "top";
        setSplit({
          firstTabId: tabFirst ? tab : target,
          secondTabId: tabFirst ? target : tab,
          orientation: side === "left" || side === "right" ? "horizontal" : "vertical",
          firstPanePercent: 50,
        });
      } catch (error) {
        reportError(error);
      }
      await endDrag();
    },
    [applySnapshot, endDrag, reportError, setSplit, setStatusMessage],
  );

  const dropTabIntoNewWindow = useCallback(
    async (tabId: string) => {
      const tab = tabId || draggedTabId.current;
      if (!tab) return;
      try {
        await invokeCommand("move_tab_to_new_window", { tabId: tab });
        setStatusMessage("Tab moved to a new window.");
      } catch (error) {
        reportError(error);
      }
      await endDrag();
    },
    [endDrag, reportError, setStatusMessage],
  );

  const cycleTabs = useCallback(
    async (backwards: boolean) => {
      // The tree may not have met the newest tabs yet; they count at the end.
      const tree = reconcileTabTree(latest(), tabsRef.current);
      const orderedTabIds = cycleOrder(pinnedTabsRef.current, tree, tabsRef.current);
      try {
        applySnapshot(await invokeCommand("cycle_tab", { backwards, orderedTabIds }));
      } catch (error) {
        reportError(error);
      }
    },
    [pinnedTabsRef, latest, tabsRef, applySnapshot, reportError],
  );

  const splitWith = useCallback(
    (side: SplitSide, id: string) => {
      const active = activeTabIdRef.current;
      return dropTabIntoSplit(side, id, active || id);
    },
    [activeTabIdRef, dropTabIntoSplit],
  );

  // The shell (its drop and shortcut events included) reaches the tree-aware versions through its callbacks.
  const installed = {
    cycleTabs,
    dropTabIntoSplit,
    dropTabIntoNewWindow,
    reorderTabsFromTree: () => reorderTabsFromTree(latest()),
  };
  model.sidebarCallbacks.current = installed;
  Object.assign(model.callbacks.current, installed);

  /** Opens the menu of a tab or folder; a new opening replaces the open one. */
  const openMenu = useCallback(
    (id: string, x: number, y: number) => {
      const node = getTreeNode(latest(), id);
      setMenu({ id, type: node && node.type === "folder" ? "folder" : "tab", x, y });
    },
    [latest],
  );

  return {
    model,
    ...treeApi,
    panel,
    setPanel,
    menu,
    openMenu,
    closeMenu: () => setMenu(null),
    tabRename,
    setTabRename,
    folderRename,
    setFolderRename,
    startRename,
    saveTabName,
    saveFolderName,
    cancelRename,
    focusedRowId,
    setFocusedRowId,
    nameOf,
    isWebsite,
    selectTab,
    closeTab,
    createTab,
    createFolder,
    toggleFolder,
    togglePin,
    newTabBelow,
    duplicateTab,
    splitWith,
    dropTabIntoSplit,
    dropTabIntoNewWindow,
    cycleTabs,
  };
}

export type TabPanel = ReturnType<typeof useTabPanel>;
