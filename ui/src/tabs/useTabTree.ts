// The tab tree of this window: reconciled with every tab list the core
// sends, changed through one dispatch, and told to the core with
// reorder_tabs after every change that moves tabs.
import { useCallback, useEffect } from "react";
import { invokeCommand, listenEvent, subscription } from "../bridge/bridge";
import { setTabTreeNormalizer } from "../prefs/preferences";
import type { ShellModel } from "../shell/useShellModel";
import { removeTreeNode } from "../tree/tree";
import {
  appendToFolderAndExpand,
  normalizeTabTree,
  reconcileTabTree,
  tabIdsInTreeOrder,
  tabNode,
  tabTreeReducer,
  type TabTreeAction,
  type TabTreeNode,
} from "./model/tabTree";

// The stored tree is read at the window's first render; it must come out valid.
setTabTreeNormalizer(normalizeTabTree);

export interface TabTreeApi {
  tree: TabTreeNode[];
  latest(): TabTreeNode[];
  dispatch(action: TabTreeAction, reorder?: boolean): void;
  /** Stores a tree computed elsewhere and sends its order to the core. */
  reorderTabsFromTree(tree: TabTreeNode[]): Promise<void>;
}

export function useTabTree(model: ShellModel): TabTreeApi {
  const { tabTreeRef, setTabTree, applySnapshot, reportError, tabs, snapshotLoaded, inShell, label } = model;
  const tree = model.tabTree as TabTreeNode[];

  const latest = useCallback(() => tabTreeRef.current as TabTreeNode[], [tabTreeRef]);

  const store = useCallback(
    (next: TabTreeNode[]) => {
      tabTreeRef.current = next;
      setTabTree(next);
    },
    [tabTreeRef, setTabTree],
  );

  const reorderTabsFromTree = useCallback(
    async (next: TabTreeNode[]) => {
      store(next);
      try {
        applySnapshot(await invokeCommand("reorder_tabs", { tabIds: tabIdsInTreeOrder(next) }));
      } catch (error) {
        reportError(error);
      }
    },
    [store, applySnapshot, reportError],
  );

  const dispatch = useCallback(
    (action: TabTreeAction, reorder = false) => {
      const current = latest();
      let next: TabTreeNode[];
      try {
        next = tabTreeReducer(current, action);
      } catch (error) {
        reportError(error);
        return;
      }
      if (next === current) return;
      if (reorder) void reorderTabsFromTree(next);
      else store(next);
    },
    [latest, reorderTabsFromTree, store, reportError],
  );

  useEffect(() => {
    if (!snapshotLoaded) return;
    const current = latest();
    const next = reconcileTabTree(current, tabs);
    if (JSON.stringify(next) !== JSON.stringify(current)) store(next);
  }, [snapshotLoaded, tabs, latest, store]);

  useEffect(() => {
    if (!inShell) return;
    return subscription(
      () =>
        listenEvent("browser://open-tab-in-folder", async ({ payload }) => {
          if (!Array.isArray(payload)) return;
          const [tabId, folderId] = payload;
          try {
            applySnapshot(await invokeCommand("get_browser_state"));
          } catch (error) {
            reportError(error);
            return;
          }
          // Reconciliation may already have put the tab at the end of the top
          // level; it must move into the folder, not appear there a second time.
          const without = removeTreeNode(latest(), tabId).nodes;
          const placed = appendToFolderAndExpand(without, folderId, tabNode(tabId));
          if (placed.inserted) await reorderTabsFromTree(placed.nodes);
        }),
      reportError,
    );
  }, [inShell, label, applySnapshot, reportError, latest, reorderTabsFromTree]);

  return { tree, latest, dispatch, reorderTabsFromTree };
}
