// The window's tabs as the core keeps them: the snapshots it answers, and the
// commands that open, close, choose and cycle tabs.
import { addressActions } from "../address/addressActions";
import type { BrowserSnapshot, LaunchRequest, SnapshotChange } from "../bridge/types";
import { command, type Answer } from "../store/commands";
import { perWindow, useShell } from "../store/context";
import { windowCalls } from "../store/door";
import { INTERNAL_PAGES, INTERNAL_PAGE_KINDS } from "../store/internalPages";
import { snapshotFromChange, stateBelongsToWindow } from "../store/snapshot";
import { activeTabOf, replaceTabs, shareTabs, type ShellState } from "../store/store";
import { cycleOrder, reconcileTabTree, type TabTreeNode } from "./model/tabTree";
import { noteWindowTabs } from "./model/windowShare";

export const tabActions = perWindow((shell) => {
  const { store } = shell;
  const get = store.getState;
  const set = store.setState;
  const address = addressActions(shell);

  /** Puts the core's tabs in the store, with the address field and the internal pages that follow them. */
  const applyTabs = (
    { tabs, tabsById, tabIds }: Pick<ShellState, "tabs" | "tabsById" | "tabIds">,
    activeTabId: string,
    revision: number | undefined,
  ) => {
    const active = tabsById.get(activeTabId);
    const url = active ? active.url : "";
    const field = address.fieldForSnapshot(activeTabId, url);
    set({
      tabs,
      tabsById,
      tabIds,
      activeTabId,
      snapshotRevision: revision ?? null,
      snapshotLoaded: true,
      ...(field === "keep" ? {} : { addressText: url }),
    });
    // An internal page's tab that the core sent to an address (a pick from the suggestions
    // popup) is a page tab again, as after an address typed there.
    const now = get();
    for (const kind of INTERNAL_PAGE_KINDS) {
      for (const id of now[INTERNAL_PAGES[kind].list]) {
        if (tabsById.get(id)?.url) void windowCalls(shell).leaveInternalPage(id);
      }
    }
  };

  const applySnapshot = (snapshot: BrowserSnapshot) => {
    if (!stateBelongsToWindow(snapshot.tabs, get().label)) return;
    noteWindowTabs(snapshot.tabs);
    applyTabs(shareTabs(get(), snapshot.tabs), snapshot.activeTabId, snapshot.revision);
  };

  const applyAnswer = (answer: Answer<BrowserSnapshot>) => {
    if (answer.ok) applySnapshot(answer.value);
  };

  /** Runs a command that may bring another tab to the front, until its answer is applied. */
  const changingTabs = async <T>(run: () => Promise<T>): Promise<T> => {
    address.tabChangeSent();
    try {
      return await run();
    } finally {
      address.tabChangeAnswered();
    }
  };

  /**
   * A snapshot, or what changed since the numbered one the window holds (the core's reports,
   * a switch's answer); a change from one the window does not hold brings the whole snapshot.
   */
  const applyChange = async (change: BrowserSnapshot | SnapshotChange) => {
    if ("tabs" in change) {
      applySnapshot(change);
      return;
    }
    if (!stateBelongsToWindow(change.changedTabs, get().label)) return;
    if (!change.tabIds && change.baseRevision === get().snapshotRevision) {
      // The same tabs in the same order: only the changed ones are put in.
      const replaced = replaceTabs(get(), change.changedTabs);
      if (replaced) {
        noteWindowTabs(change.changedTabs);
        applyTabs(replaced, change.activeTabId, change.revision);
        return;
      }
    }
    const whole = snapshotFromChange(get().tabs, get().snapshotRevision, change);
    if (whole) applySnapshot(whole);
    else applyAnswer(await command(store, "get_browser_state", {}));
  };

  /** A switch names the numbered snapshot the window holds, so the core can answer only what changed. */
  const switchCommand = (send: (knownRevision: number) => Promise<Answer<BrowserSnapshot | SnapshotChange>>) =>
    changingTabs(async () => {
      const answer = await send(get().snapshotRevision ?? 0);
      if (answer.ok) await applyChange(answer.value);
    });

  /**
   * The one place a tab is created: the core makes it the active one and
   * answers the window's tabs. Without `isPrivate` the core's default
   * applies. A failure is shown and answers null.
   */
  let creations: Promise<unknown> = Promise.resolve();
  const newTab = (isPrivate?: boolean): Promise<BrowserSnapshot | null> => {
    const create = async () => {
      const answer = await command(store, "create_tab", isPrivate === undefined ? {} : { private: isPrivate });
      if (!answer.ok) return null;
      applySnapshot(answer.value);
      return answer.value;
    };
    // One creation at a time: the core answers with the window's active tab, which a
    // creation running at the same moment would make its own (twenty launch requests at
    // once would otherwise navigate a few tabs twice and leave others blank).
    const created = creations.then(create);
    creations = created;
    return created;
  };

  /** A new tab whose address field takes what the user types from the press on. */
  const createTab = async (isPrivate = false) => {
    address.awaitNewTab();
    let arrived = false;
    try {
      if (!(await newTab(isPrivate))) {
        set({ addressText: activeTabOf(get())?.url ?? "" });
        return;
      }
      arrived = true;
      // A blank tab starts afresh: an earlier sentence must not greet it, nor every one after it.
      windowCalls(shell).showStatus("");
      address.focusAddressField(!get().addressText);
    } finally {
      address.newTabArrived(arrived);
    }
  };

  /** A window left without tabs gets a blank one from the core, its address field ready for typing. */
  const closeWith = async (closesLast: boolean, close: () => Promise<Answer<BrowserSnapshot>>) => {
    const before = get().tabIds;
    if (closesLast) address.awaitNewTab();
    let arrived = false;
    try {
      await changingTabs(async () => {
        const answer = await close();
        if (!answer.ok) {
          if (closesLast) set({ addressText: activeTabOf(get())?.url ?? "" });
          return;
        }
        const snapshot = answer.value;
        applySnapshot(snapshot);
        arrived = true;
        if (
          snapshot.activeTabId &&
          !before.includes(snapshot.activeTabId) &&
          get().activeTabId === snapshot.activeTabId
        )
          address.focusAddressField(!get().addressText);
      });
    } finally {
      if (closesLast) address.newTabArrived(arrived);
    }
  };
  const closeTab = (tabId: string) => {
    const ids = get().tabIds;
    return closeWith(ids.length === 1 && ids[0] === tabId, () => command(store, "close_tab", { tabId }));
  };
  // The core closes the tab that is active when the call reaches it: quick presses each
  // close the tab the press before left active, though its answer is still on the way.
  const closeActiveTab = async () => {
    const { activeTabId, tabIds } = get();
    if (activeTabId) await closeWith(tabIds.length === 1, () => command(store, "close_tab", {}));
  };

  const selectTab = (tabId: string) =>
    switchCommand((knownRevision) => command(store, "select_tab", { tabId, knownRevision }));
  const reopenClosedTab = async () => applyAnswer(await command(store, "reopen_closed_tab", {}));

  // The cycling order, worked out again only when the tree, the pinned tabs or the tab list
  // changed: a thousand tabs are not walked at every key press.
  let cycleMemo: { tree: unknown; pinned: unknown; ids: unknown; order: string[] | null } | null = null;

  /** Cycles through the window's tabs: pinned tabs first, then the tree's order. */
  const cycleTabs = async (backwards: boolean) => {
    const { tabs, pinnedTabs, tabIds, tabTree } = get();
    if (!cycleMemo || cycleMemo.tree !== tabTree || cycleMemo.pinned !== pinnedTabs || cycleMemo.ids !== tabIds) {
      // The tree may not have met the newest tabs yet; they count at the end.
      const order = cycleOrder(pinnedTabs, reconcileTabTree(tabTree as TabTreeNode[], tabs), tabs);
      cycleMemo = { tree: tabTree, pinned: pinnedTabs, ids: tabIds, order };
    }
    const orderedTabIds = cycleMemo.order;
    await switchCommand((knownRevision) => command(store, "cycle_tab", { backwards, orderedTabIds, knownRevision }));
  };

  /** Creates a tab and sends it to an address. */
  const openInNewTab = async (url: string, isPrivate?: boolean) => {
    const snapshot = await newTab(isPrivate);
    if (!snapshot) return;
    await address.navigate(snapshot.activeTabId, url);
  };

  const openLaunchRequest = (request: LaunchRequest) => openInNewTab(request.url, request.private === true);

  const openUrlFromMenu = async (url: string) => {
    const active = get().activeTabId;
    if (!active) return openInNewTab(url);
    await windowCalls(shell).leaveInternalPage(active);
    await address.navigate(active, url);
  };

  /** The window's whole snapshot; answers it, or null after a failure (shown unless `showIf` says no). */
  const loadSnapshot = async (showIf?: () => boolean) => {
    const answer = await command(store, "get_browser_state", {}, showIf);
    if (!answer.ok) return null;
    applySnapshot(answer.value);
    return answer.value;
  };

  /**
   * Start-up has opened the launch address already; asking lets the launches held since then
   * come through as events. It also tells the core the window is ready.
   */
  const takeLaunchRequest = async (showIf: () => boolean) =>
    (await command(store, "take_launch_request", {}, showIf)).ok;

  return {
    applySnapshot,
    applyChange,
    loadSnapshot,
    takeLaunchRequest,
    newTab,
    createTab,
    closeTab,
    closeActiveTab,
    selectTab,
    reopenClosedTab,
    cycleTabs,
    openInNewTab,
    openLaunchRequest,
    openUrlFromMenu,
  };
});

export const useTabActions = () => tabActions(useShell());
