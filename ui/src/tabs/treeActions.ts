// The tab tree: folders, pinned tabs and the order the core learns from the tree.
import { wasReadFromWindowCopy } from "../prefs/preferences";
import { showFailure, command } from "../store/commands";
import { perWindow, useShell } from "../store/context";
import { updateField } from "../store/store";
import { removeTreeNode } from "../tree/tree";
import {
  appendToFolderAndExpand,
  insertNextTo,
  newFolder,
  reconcileTabTree,
  tabIdsInTreeOrder,
  tabNode,
  tabTreeReducer,
  type TabTreeAction,
  type TabTreeNode,
} from "./model/tabTree";
import { adoptStoredTree, noteOwnFolder } from "./model/windowShare";
import { tabActions } from "./tabActions";

export const treeActions = perWindow((shell) => {
  const { store } = shell;
  const get = store.getState;
  const set = store.setState;
  const tabs = tabActions(shell);
  const tree = () => get().tabTree as TabTreeNode[];

  /** Stores a tree computed elsewhere and sends its order to the core. */
  const reorderTabsFromTree = async (next: TabTreeNode[] = tree()) => {
    set({ tabTree: next });
    const answer = await command(store, "reorder_tabs", { tabIds: tabIdsInTreeOrder(next) });
    if (answer.ok) tabs.applySnapshot(answer.value);
  };

  /** Changes the tree; `reorder` also sends the new order to the core. A refused change is shown. */
  const dispatchTree = (action: TabTreeAction, reorder = false) => {
    const current = tree();
    let next: TabTreeNode[];
    try {
      next = tabTreeReducer(current, action);
    } catch (error) {
      showFailure(store, error);
      return;
    }
    if (next === current) return;
    if (reorder) void reorderTabsFromTree(next);
    else set({ tabTree: next });
  };

  // The tree as read from storage holds every window's folders until the first tabs came.
  let adopted = false;

  /** Keeps every tab of the window in the tree once. */
  const reconcileTree = () => {
    const current = tree();
    let own = current;
    if (!adopted) {
      adopted = true;
      // "" outside the shell: a page of its own, the only window there is. A window whose
      // interface was loaded again read its own copy of the tree.
      const label = get().label;
      own = adoptStoredTree(current, label === "main" || label === "" || wasReadFromWindowCopy("tabTree"));
    }
    const next = reconcileTabTree(own, get().tabs);
    if (next !== current) set({ tabTree: next });
  };

  /** The core opened a tab for a folder: it moves there (once), and the core learns the order. */
  const placeTabInFolder = async (tabId: string, folderId: string) => {
    if (!(await tabs.loadSnapshot())) return;
    // Reconciliation may already have put the tab at the end of the top
    // level; it must move into the folder, not appear there a second time.
    const without = removeTreeNode(tree(), tabId).nodes;
    const placed = appendToFolderAndExpand(without, folderId, tabNode(tabId));
    if (placed.inserted) await reorderTabsFromTree(placed.nodes);
  };

  /** Adds a new folder and answers it, so that its name can be edited at once. */
  const addFolder = () => {
    const folder = newFolder();
    noteOwnFolder(folder.id);
    dispatchTree({ type: "folderCreated", folder });
    return folder;
  };

  const togglePin = (id: string) =>
    updateField(store, "pinnedTabs", (pinned) =>
      pinned.includes(id) ? pinned.filter((entry) => entry !== id) : [...pinned, id],
    );

  const newTabBelow = async (id: string) => {
    const snapshot = await tabs.newTab();
    if (!snapshot) return;
    const created = snapshot.activeTabId;
    const without = removeTreeNode(tree(), created).nodes;
    const placed = insertNextTo(without, id, tabNode(created), true);
    if (placed.inserted) await reorderTabsFromTree(placed.nodes);
  };

  const duplicateTab = async (id: string) => {
    const source = get().tabsById.get(id);
    if (!source) return;
    // A tab without an address is duplicated as a blank tab.
    if (source.url) await tabs.openInNewTab(source.url, source.private);
    else await tabs.newTab(source.private);
  };

  return {
    reorderTabsFromTree,
    dispatchTree,
    reconcileTree,
    placeTabInFolder,
    addFolder,
    toggleFolder: (id: string) => dispatchTree({ type: "folderToggled", id }),
    togglePin,
    /** The pinned tabs as a drag left them. */
    setPinnedTabs: (pinned: string[]) => updateField(store, "pinnedTabs", pinned),
    unpin: (id: string) => updateField(store, "pinnedTabs", (pinned) => pinned.filter((entry) => entry !== id)),
    newTabBelow,
    duplicateTab,
  };
});

export const useTreeActions = () => treeActions(useShell());
