// Split views, and the tab drags that end over a page: the core shows the drop
// overlay and reports where the tab was dropped.
import { isBuilt } from "../bridge/availability";
import type { SplitLayout, SplitSide } from "../bridge/types";
import { command } from "../store/commands";
import { perWindow, useShell } from "../store/context";
import { INTERNAL_PAGES } from "../store/internalPages";
import { activeInternalPageOf, activeTabOf, type ShellState } from "../store/store";
import { noteWindowTabs, releaseWindowTab } from "./model/windowShare";
import { tabActions } from "./tabActions";
import { treeActions } from "./treeActions";

/**
 * Why a tab let go over the page area goes nowhere: the core's drop zones lie over a website's
 * page, and one of our own pages (or a new tab's start page) has none. Null over a website.
 */
function pageDropRefusal(state: ShellState): string | null {
  const page = activeInternalPageOf(state);
  if (page) return `Tabs can be dropped only on a website's page, not on ${INTERNAL_PAGES[page].title}.`;
  if (!activeTabOf(state)?.url) return "Tabs can be dropped only on a website's page, not on the start page.";
  return null;
}

export const splitActions = perWindow((shell) => {
  const { store } = shell;
  const get = store.getState;
  const set = store.setState;
  // The tab being dragged from the sidebar, for a drop the core reports without one.
  let draggedTabId = "";

  /** A drag in the tab panel began: the core shows its drop overlay over the page. */
  const startTabDrag = async (tabId: string | null, dragType: "tab" | "folder") => {
    draggedTabId = tabId ?? "";
    if (!isBuilt("set_tab_dragging")) return;
    await command(store, "set_tab_dragging", {
      dragging: true,
      tabId,
      targetTabId: get().activeTabId || null,
      dragType,
    });
  };

  /**
   * Every drag end, a cancelled one too: the core removes its overlay and reports a drop unless
   * cancelled. A tab let go over a page without a website is told why nothing happens.
   */
  const endTabDrag = async (cancelled: boolean) => {
    draggedTabId = "";
    const refusal = cancelled ? null : pageDropRefusal(get());
    if (refusal) set({ statusMessage: refusal });
    if (!isBuilt("set_tab_dragging")) return;
    await command(store, "set_tab_dragging", { dragging: false, tabId: null, targetTabId: null, cancelled });
  };

  const endDrag = async () => {
    draggedTabId = "";
    await command(store, "set_tab_dragging", { dragging: false, tabId: null, targetTabId: null });
  };

  /** Splits a tab with a target tab; a tab dropped on itself gets a new tab as its partner. */
  const dropTabIntoSplit = async (side: string, tabId: string, targetTabId: string) => {
    // Nothing to split with until the core builds it: no partner tab is made for nothing.
    if (!isBuilt("split_tab")) return;
    const tab = tabId || draggedTabId;
    if (!tab) {
      set({ statusMessage: "Choose a loaded tab to create a split view." });
      return;
    }
    let target = targetTabId;
    if (target === tab) {
      const snapshot = await tabActions(shell).newTab();
      target = snapshot ? snapshot.activeTabId : "";
    }
    if (target) {
      const answer = await command(store, "split_tab", { tabId: tab, targetTabId: target, side });
      if (answer.ok) {
        const tabFirst = side === "left" || side === "top";
        set({
          split: {
            firstTabId: tabFirst ? tab : target,
            secondTabId: tabFirst ? target : tab,
            orientation: side === "left" || side === "right" ? "horizontal" : "vertical",
            firstPanePercent: 50,
          },
        });
      }
    }
    await endDrag();
  };

  const dropTabIntoNewWindow = async (tabId: string) => {
    const tab = tabId || draggedTabId;
    if (!tab) return;
    // Let go before the core moves it: this window's report of its tabs without it may come
    // before the answer, and must leave the tab's name and pin stored for its new window.
    releaseWindowTab(tab);
    const answer = await command(store, "move_tab_to_new_window", { tabId: tab });
    if (answer.ok) {
      set({ statusMessage: "Tab moved to a new window." });
      // Out of this window's own pins only: the stored list keeps it for the new window.
      treeActions(shell).unpin(tab);
    } else {
      const kept = get().tabsById.get(tab);
      if (kept) noteWindowTabs([kept]);
    }
    await endDrag();
  };

  const splitWith = (side: SplitSide, id: string) => dropTabIntoSplit(side, id, get().activeTabId || id);

  const clearSplit = async () => {
    const answer = await command(store, "clear_tab_split", {});
    if (answer.ok) set({ split: null });
  };

  /** The divider the user moved in the core's split view. */
  const resizeSplit = (firstPanePercent: number) => void command(store, "resize_tab_split", { firstPanePercent });

  /** Start-up: the split the core shows, if any. */
  const loadSplit = async (stillWanted: () => boolean) => {
    const answer = await command(store, "get_split_tabs", {});
    if (answer.ok && stillWanted()) set({ split: answer.value });
  };

  return {
    loadSplit,
    startTabDrag,
    endTabDrag,
    dropTabIntoSplit,
    dropTabIntoNewWindow,
    splitWith,
    clearSplit,
    resizeSplit,
    /** The split the core shows now, if any. */
    showSplit: (split: SplitLayout | null) => set({ split }),
  };
});

export const useSplitActions = () => splitActions(useShell());
