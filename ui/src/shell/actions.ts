// What the window does: every change of the store that needs the core goes
// through one of these. They read the store when they run, so subscriptions
// and timers always act on the latest state.
import { isBuilt } from "../bridge/availability";
import {
  chooseFileToOpen,
  chooseFileToSave,
  errorText,
  invokeCommand,
  popupNativeMenu,
  type NativeMenuItem,
} from "../bridge/bridge";
import type { BrowserSnapshot, LaunchRequest, SnapshotChange, SplitSide } from "../bridge/types";
import { getTreeNode, removeTreeNode } from "../tree/tree";
import { bookmarksReducer, type BookmarksAction } from "../bookmarks/model";
import {
  appendToFolderAndExpand,
  cycleOrder,
  insertNextTo,
  newFolder,
  NEW_FOLDER_TITLE,
  reconcileTabTree,
  tabIdsInTreeOrder,
  tabNode,
  tabTreeReducer,
  type TabTreeAction,
  type TabTreeNode,
} from "../tabs/model/tabTree";
import { noteWindowTabs } from "../tabs/model/windowShare";
import { INTERNAL_PAGES, INTERNAL_PAGE_KINDS, latestLiveTab, type InternalPageKind } from "../store/internalPages";
import { hasWebHost, isHttpAddress, snapshotFromChange, stateBelongsToWindow } from "../store/snapshot";
import {
  activeTabOf,
  NO_RENAME,
  shareTabs,
  updateField,
  type ContextMenuTarget,
  type ShellState,
  type ShellStore,
} from "../store/store";

const BROWSER_ITEM_PREFIX = "browser:";

export type TabCommand = "reload" | "stop_loading" | "go_back" | "go_forward";

/** Application-menu requests served by the bookmarks manager and the History page. */
export interface MenuRequests {
  importBookmarks?: () => void;
  exportBookmarks?: () => void;
}

/** What the actions need besides the store: the address field and the menu requests. */
export interface ShellRefs {
  addressInput: { current: HTMLInputElement | null };
  menuRequests: MenuRequests;
}

export function createShellActions(store: ShellStore, refs: ShellRefs) {
  const get = store.getState;
  const set = store.setState;
  const tree = () => get().tabTree as TabTreeNode[];
  // The tab being dragged from the sidebar, for a drop the core reports without one.
  let draggedTabId = "";
  // New tabs on their way whose address field already takes the typing.
  let newTabsTypedInto = 0;

  const reportError = (error: unknown) => set({ statusMessage: errorText(error) });

  const applySnapshot = (snapshot: BrowserSnapshot) => {
    if (!stateBelongsToWindow(snapshot.tabs, get().label)) return;
    noteWindowTabs(snapshot.tabs);
    const { tabs, tabsById, tabIds } = shareTabs(get(), snapshot.tabs);
    const active = tabsById.get(snapshot.activeTabId);
    // A report about the same tab (its title, its load) must not wipe out an address the
    // user is typing in the field; a change of tab shows the new tab's address.
    const input = refs.addressInput.current;
    // The field of a new tab on its way took the caret with the key that asked for it: its
    // text is the user's even while the new page view holds the window's keyboard for a moment.
    const typing =
      !!input &&
      document.activeElement === input &&
      (newTabsTypedInto > 0 || (snapshot.activeTabId === get().activeTabId && document.hasFocus()));
    set({
      tabs,
      tabsById,
      tabIds,
      activeTabId: snapshot.activeTabId,
      snapshotRevision: snapshot.revision ?? null,
      snapshotLoaded: true,
      ...(typing ? {} : { addressText: active ? active.url : "" }),
    });
    // An internal page's tab that the core sent to an address (a pick from the suggestions
    // popup) is a page tab again, as after an address typed there.
    const now = get();
    for (const kind of INTERNAL_PAGE_KINDS) {
      for (const id of now[INTERNAL_PAGES[kind].list]) {
        if (tabsById.get(id)?.url) void forgetInternalPage(id);
      }
    }
  };

  const snapshotCommand = async (run: () => Promise<BrowserSnapshot>) => {
    try {
      applySnapshot(await run());
    } catch (error) {
      reportError(error);
    }
  };

  /**
   * A switch names the numbered snapshot the window holds, so the core can answer only what
   * changed; a change from one the window does not hold brings the whole snapshot instead.
   */
  const switchCommand = async (run: (knownRevision: number) => Promise<BrowserSnapshot | SnapshotChange>) => {
    try {
      const answer = await run(get().snapshotRevision ?? 0);
      if ("tabs" in answer) {
        applySnapshot(answer);
        return;
      }
      if (!stateBelongsToWindow(answer.changedTabs, get().label)) return;
      applySnapshot(
        snapshotFromChange(get().tabs, get().snapshotRevision, answer) ?? (await invokeCommand("get_browser_state")),
      );
    } catch (error) {
      reportError(error);
    }
  };

  /**
   * The one place a tab is created: the core makes it the active one and
   * answers the window's tabs. Without `isPrivate` the core's default
   * applies. A failure is shown and answers null.
   */
  let creations: Promise<unknown> = Promise.resolve();
  const newTab = (isPrivate?: boolean): Promise<BrowserSnapshot | null> => {
    const create = async () => {
      try {
        const snapshot = await invokeCommand("create_tab", isPrivate === undefined ? {} : { private: isPrivate });
        applySnapshot(snapshot);
        return snapshot;
      } catch (error) {
        reportError(error);
        return null;
      }
    };
    // One creation at a time: the core answers with the window's active tab, which a
    // creation running at the same moment would make its own (twenty launch requests at
    // once would otherwise navigate a few tabs twice and leave others blank).
    const created = creations.then(create);
    creations = created;
    return created;
  };

  // Addresses sent and not answered yet, and whether the user has put the caret back in the
  // address field since the newest was sent (Ctrl+L right after Enter): the core is told, after
  // the address, so the page that loads leaves the keyboard here.
  let sendsWaiting = 0;
  let refocusedSinceSend = false;

  /** Puts the caret in the address field, its text selected or (`selectAll` false) after it. */
  const focusAddressField = (selectAll = true) => {
    if (sendsWaiting > 0 && !refocusedSinceSend) {
      refocusedSinceSend = true;
      invokeCommand("claim_keyboard").catch(reportError);
    }
    const input = refs.addressInput.current;
    if (!input) return;
    input.focus();
    if (selectAll) input.select();
    else input.setSelectionRange(input.value.length, input.value.length);
  };

  /**
   * The new tab's address field takes the caret at the press, emptied: what the user types
   * before the core's answer arrives is the new tab's address, not wiped by that answer.
   */
  const createTab = async (isPrivate = false) => {
    newTabsTypedInto += 1;
    set({ addressText: "", suggestionsOpen: false });
    focusAddressField();
    try {
      if (!(await newTab(isPrivate))) {
        set({ addressText: activeTabOf(get())?.url ?? "" });
        return;
      }
      // A blank tab starts afresh: an earlier sentence must not greet it, nor every one after it.
      set({ statusMessage: "" });
      focusAddressField(!get().addressText);
    } finally {
      newTabsTypedInto -= 1;
    }
  };

  /**
   * A window left without tabs gets a blank one from the core: its address field takes the
   * caret at once, emptied, so that what the user types next is its address.
   */
  const closeWith = async (closesLast: boolean, close: () => Promise<BrowserSnapshot>) => {
    const before = get().tabIds;
    if (closesLast) {
      newTabsTypedInto += 1;
      set({ addressText: "", suggestionsOpen: false });
      focusAddressField();
    }
    try {
      const snapshot = await close();
      applySnapshot(snapshot);
      if (snapshot.activeTabId && !before.includes(snapshot.activeTabId) && get().activeTabId === snapshot.activeTabId)
        focusAddressField(!get().addressText);
    } catch (error) {
      reportError(error);
      if (closesLast) set({ addressText: activeTabOf(get())?.url ?? "" });
    } finally {
      if (closesLast) newTabsTypedInto -= 1;
    }
  };
  const closeTab = (tabId: string) => {
    const ids = get().tabIds;
    return closeWith(ids.length === 1 && ids[0] === tabId, () => invokeCommand("close_tab", { tabId }));
  };
  const selectTab = (tabId: string) =>
    switchCommand((knownRevision) => invokeCommand("select_tab", { tabId, knownRevision }));
  const reopenClosedTab = () => snapshotCommand(() => invokeCommand("reopen_closed_tab"));
  // The core closes the tab that is active when the call reaches it: quick presses each
  // close the tab the press before left active, though its answer is still on the way.
  const closeActiveTab = async () => {
    const { activeTabId, tabIds } = get();
    if (activeTabId) await closeWith(tabIds.length === 1, () => invokeCommand("close_tab"));
  };

  /** Creates a tab and sends it to an address. */
  const openInNewTab = async (url: string, isPrivate?: boolean) => {
    const snapshot = await newTab(isPrivate);
    if (!snapshot) return;
    try {
      await invokeCommand("navigate", { tabId: snapshot.activeTabId, url });
    } catch (error) {
      reportError(error);
    }
  };

  const openLaunchRequest = (request: LaunchRequest) => openInNewTab(request.url, request.private === true);

  /** A tab that leaves its internal page becomes a page tab again. */
  const forgetInternalPage = async (tabId: string) => {
    const state = get();
    const lists = [state.historyTabs, state.settingsTabs, state.shortcutsTabs, state.downloadsTabs];
    if (!lists.some((list) => list.includes(tabId))) return;
    const active = state.activeTabId;
    const coveredBefore = state.settingsTabs.includes(active) || state.shortcutsTabs.includes(active);
    const without = (list: string[]) => list.filter((id) => id !== tabId);
    const { [tabId]: _dropped, ...names } = state.tabNames;
    set({
      historyTabs: without(state.historyTabs),
      settingsTabs: without(state.settingsTabs),
      shortcutsTabs: without(state.shortcutsTabs),
      downloadsTabs: without(state.downloadsTabs),
      tabNames: names,
    });
    try {
      await invokeCommand("set_settings_open", { open: coveredBefore });
    } catch (error) {
      reportError(error);
    }
  };

  /** Sends an address to the active tab; the core turns the text into an address. */
  const sendAddress = async (url: string) => {
    const { activeTabId: active, tabs } = get();
    if (!active || !tabs.some((tab) => tab.id === active)) return;
    sendsWaiting += 1;
    refocusedSinceSend = false;
    try {
      set({ suggestionsOpen: false });
      await forgetInternalPage(active);
      set({ statusMessage: "" });
      try {
        await invokeCommand("navigate", { tabId: active, url });
      } catch (error) {
        reportError(error);
      }
      // The page has the keyboard now, unless the user went back to the field meanwhile.
      if (!refocusedSinceSend) refs.addressInput.current?.blur();
    } finally {
      sendsWaiting -= 1;
    }
  };

  const navigateActiveTab = async (url: string) => {
    set({ addressText: url, suggestionsOpen: false });
    await sendAddress(url);
  };

  const openUrlFromMenu = async (url: string) => {
    const active = get().activeTabId;
    if (!active) return openInNewTab(url);
    await forgetInternalPage(active);
    try {
      await invokeCommand("navigate", { tabId: active, url });
    } catch (error) {
      reportError(error);
    }
  };

  const openHistoryEntry = (url: string) => (get().activeTabId ? navigateActiveTab(url) : openInNewTab(url));

  const runTabCommand = async (command: TabCommand) => {
    const tabId = get().activeTabId;
    if (!tabId) return;
    try {
      await invokeCommand(command, { tabId });
    } catch (error) {
      reportError(error);
    }
  };

  const openInternalPage = async (kind: InternalPageKind) => {
    const page = INTERNAL_PAGES[kind];
    const state = get();
    const active = state.tabsById.get(state.activeTabId);
    if (kind === "settings" && active && hasWebHost(active.url)) set({ settingsOriginTabId: active.id });
    if (kind === "downloads") set({ downloadsPopoverOpen: false });

    const live = new Set(state.tabs.map((tab) => tab.id));
    const existing = latestLiveTab(state[page.list], live);
    if (existing) {
      await selectTab(existing);
    } else {
      // Once the core was told a page covers the slot, a failure must tell
      // it the truth again, or the website's view stays hidden.
      const coverFailed = async () => {
        const now = get();
        const covered = INTERNAL_PAGE_KINDS.some((other) => now[INTERNAL_PAGES[other].list].includes(now.activeTabId));
        await invokeCommand("set_settings_open", { open: covered }).catch(() => undefined);
      };
      if (page.reportOpenFirst) {
        try {
          await invokeCommand("set_settings_open", { open: true });
        } catch (error) {
          reportError(error);
          await coverFailed();
          return;
        }
      }
      const snapshot = await newTab();
      if (!snapshot) {
        if (page.reportOpenFirst) await coverFailed();
        return;
      }
      const id = snapshot.activeTabId;
      const now = get();
      set({ [page.list]: [...now[page.list], id], tabNames: { ...now.tabNames, [id]: page.tabName } });
    }
    if (kind === "history") {
      try {
        set({ history: await invokeCommand("get_history") });
      } catch (error) {
        reportError(error);
      }
    }
  };

  const clearSplit = async () => {
    try {
      await invokeCommand("clear_tab_split");
      set({ split: null });
    } catch (error) {
      reportError(error);
    }
  };

  const openDownloadsPopover = async (toggle = true) => {
    if (!get().nativeMode) {
      set((state) => ({ downloadsPopoverOpen: toggle ? !state.downloadsPopoverOpen : true }));
      return;
    }
    try {
      const button = document.querySelector(".downloads-trigger");
      if (!button) return;
      const rect = button.getBoundingClientRect();
      set({
        downloadsPopoverOpen: await invokeCommand("control_downloads_popover", {
          action: toggle ? "toggle" : "show",
          anchor: { x: rect.left, y: rect.top, width: rect.width, height: rect.height },
        }),
      });
    } catch (error) {
      reportError(error);
    }
  };

  const captureFullPage = async () => {
    const tabId = get().activeTabId;
    if (!tabId) return;
    set({ statusMessage: "Capturing full page…" });
    try {
      const saved = await invokeCommand("save_full_page_screenshot", { tabId });
      set({ statusMessage: saved ? "Full page screenshot saved." : "Screenshot cancelled." });
    } catch (error) {
      reportError(error);
    }
    set({ captureProgress: null });
  };

  let browserMenuBusy = false;

  /** The menu of other browsers under its toolbar button; the chosen one opens the page. */
  const openExternalBrowserMenu = async () => {
    const tab = activeTabOf(get());
    const button = document.querySelector(`[data-toolbar-action="open-in-browser"]`);
    if (!tab || !button || !isHttpAddress(tab.url) || browserMenuBusy) return;
    const rect = button.getBoundingClientRect();
    browserMenuBusy = true;
    try {
      const browsers = await invokeCommand("get_external_browsers");
      const items: NativeMenuItem[] = [
        { id: "", text: tab.private ? "Opens using the other browser’s session" : "Open page in…", enabled: false },
        ...browsers.map((browser) => ({ id: BROWSER_ITEM_PREFIX + browser.id, text: browser.name })),
      ];
      if (browsers.length === 0) items.push({ id: "", text: "No other browsers found", enabled: false });
      const chosen = await popupNativeMenu(rect.left, rect.bottom, items);
      if (chosen?.startsWith(BROWSER_ITEM_PREFIX)) {
        await invokeCommand("open_in_external_browser", {
          tabId: tab.id,
          browserId: chosen.slice(BROWSER_ITEM_PREFIX.length),
        });
      }
    } catch (error) {
      reportError(error);
    } finally {
      browserMenuBusy = false;
    }
  };

  // ---- The bookmarks ------------------------------------------------------------

  /** Changes the bookmark panel's state; a refused change is shown. */
  const dispatchBookmarks = (action: BookmarksAction) => {
    try {
      const current = get().bookmarks;
      const next = bookmarksReducer(current, action);
      if (next !== current) set({ bookmarks: next });
    } catch (error) {
      reportError(error);
    }
  };

  const importBookmarks = async () => {
    try {
      const path = await chooseFileToOpen([{ name: "Netscape Bookmarks", extensions: ["html", "htm"] }]);
      if (!path) return;
      const nodes = await invokeCommand("import_bookmarks_html", { path });
      dispatchBookmarks({ type: "replaced", nodes });
      set({ statusMessage: "Bookmarks imported." });
    } catch (error) {
      reportError(error);
    }
  };

  const exportBookmarks = async () => {
    try {
      const path = await chooseFileToSave("bookmarks.html", [{ name: "Netscape Bookmarks", extensions: ["html"] }]);
      if (!path) return;
      await invokeCommand("export_bookmarks_html", { path });
      set({ statusMessage: "Bookmarks exported." });
    } catch (error) {
      reportError(error);
    }
  };
  refs.menuRequests.importBookmarks = () => void importBookmarks();
  refs.menuRequests.exportBookmarks = () => void exportBookmarks();

  // ---- The internal pages -------------------------------------------------------

  /** Runs one filter command at a time; its answer becomes the filter state. */
  const runFilterCommand = async (run: () => Promise<ShellState["filterSettings"]>, progress = false) => {
    if (get().filterBusy) return;
    set(
      progress
        ? { filterBusy: true, filterProgress: { phase: "downloading", receivedBytes: 0, totalBytes: null } }
        : { filterBusy: true },
    );
    try {
      set({ filterSettings: await run() });
    } catch (error) {
      reportError(error);
    } finally {
      set(progress ? { filterBusy: false, filterProgress: null } : { filterBusy: false });
    }
  };

  const setFilteringEnabled = (enabled: boolean) =>
    runFilterCommand(() => invokeCommand("set_filtering_enabled", { enabled }));
  const updateFilterList = () => runFilterCommand(() => invokeCommand("update_filter_list"), true);
  const setSiteException = (domain: string, enabled: boolean) =>
    runFilterCommand(() => invokeCommand("set_filter_site_exception", { domain, enabled }));

  const clearBrowsingData = async () => {
    if (!window.confirm("Clear all website data and browsing history? Bookmarks will stay.")) return;
    try {
      await invokeCommand("clear_browsing_data");
      set({ statusMessage: "Website data clearing started; it may take a moment. History was cleared." });
    } catch (error) {
      reportError(error);
    }
  };

  const clearHistory = async () => {
    if (!window.confirm("Clear all browsing history? Bookmarks will stay.")) return;
    try {
      await invokeCommand("clear_history");
      set({ history: [], statusMessage: "Browsing history cleared." });
    } catch (error) {
      reportError(error);
    }
  };

  /** Asks the core for the entries matching a search; a later search wins. */
  const searchHistory = async (query: string) => {
    try {
      const history = await invokeCommand("search_history", { query });
      if (get().historySearch === query) set({ history });
    } catch (error) {
      reportError(error);
    }
  };

  const revealDownload = async (downloadId: string) => {
    try {
      await invokeCommand("reveal_download", { downloadId });
    } catch (error) {
      reportError(error);
    }
  };

  /** Tabs on a side take the sidebar with them; a sidebar side moves side tabs along. */
  const setTabPosition = (position: ShellState["tabPosition"]) => {
    set(
      position === "left" || position === "right"
        ? { tabPosition: position, sidebarSide: position }
        : { tabPosition: position },
    );
  };
  const setSidebarSide = (side: ShellState["sidebarSide"]) => {
    const position = get().tabPosition;
    set(position === "left" || position === "right" ? { sidebarSide: side, tabPosition: side } : { sidebarSide: side });
  };

  const manageBookmarks = async () => {
    await closeActiveTab();
    set({ sidebarCollapsed: false, sidebarPanel: "bookmarks" });
  };

  // ---- The tab tree ------------------------------------------------------------

  /** Stores a tree computed elsewhere and sends its order to the core. */
  const reorderTabsFromTree = async (next: TabTreeNode[] = tree()) => {
    set({ tabTree: next });
    try {
      applySnapshot(await invokeCommand("reorder_tabs", { tabIds: tabIdsInTreeOrder(next) }));
    } catch (error) {
      reportError(error);
    }
  };

  /** Changes the tree; `reorder` also sends the new order to the core. */
  const dispatchTree = (action: TabTreeAction, reorder = false) => {
    const current = tree();
    let next: TabTreeNode[];
    try {
      next = tabTreeReducer(current, action);
    } catch (error) {
      reportError(error);
      return;
    }
    if (next === current) return;
    if (reorder) void reorderTabsFromTree(next);
    else set({ tabTree: next });
  };

  /** Keeps every tab of the window in the tree once. */
  const reconcileTree = () => {
    const current = tree();
    const next = reconcileTabTree(current, get().tabs);
    if (next !== current) set({ tabTree: next });
  };

  /** The core opened a tab for a folder: it moves there (once), and the core learns the order. */
  const placeTabInFolder = async (tabId: string, folderId: string) => {
    try {
      applySnapshot(await invokeCommand("get_browser_state"));
    } catch (error) {
      reportError(error);
      return;
    }
    // Reconciliation may already have put the tab at the end of the top
    // level; it must move into the folder, not appear there a second time.
    const without = removeTreeNode(tree(), tabId).nodes;
    const placed = appendToFolderAndExpand(without, folderId, tabNode(tabId));
    if (placed.inserted) await reorderTabsFromTree(placed.nodes);
  };

  // The cycling order, worked out again only when the tree, the pinned tabs or the tab list
  // changed: a thousand tabs are not walked at every key press.
  let cycleMemo: { tree: unknown; pinned: unknown; ids: unknown; order: string[] | null } | null = null;

  /** Cycles through the window's tabs: pinned tabs first, then the tree's order. */
  const cycleTabs = async (backwards: boolean) => {
    const { tabs, pinnedTabs, tabIds, tabTree } = get();
    if (!cycleMemo || cycleMemo.tree !== tabTree || cycleMemo.pinned !== pinnedTabs || cycleMemo.ids !== tabIds) {
      // The tree may not have met the newest tabs yet; they count at the end.
      const order = cycleOrder(pinnedTabs, reconcileTabTree(tree(), tabs), tabs);
      cycleMemo = { tree: tabTree, pinned: pinnedTabs, ids: tabIds, order };
    }
    const orderedTabIds = cycleMemo.order;
    await switchCommand((knownRevision) => invokeCommand("cycle_tab", { backwards, orderedTabIds, knownRevision }));
  };

  // ---- The tab sidebar ---------------------------------------------------------

  const revealTabsPanel = () => set({ sidebarCollapsed: false, sidebarPanel: "tabs" });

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
    dispatchTree({ type: "folderRenamed", id, title: text.trim() || NEW_FOLDER_TITLE });
  };

  const cancelRename = () => set({ tabRename: NO_RENAME, folderRename: NO_RENAME });

  const createFolder = () => {
    const folder = newFolder();
    dispatchTree({ type: "folderCreated", folder });
    revealTabsPanel();
    set({ folderRename: { id: folder.id, text: folder.title } });
  };

  const toggleFolder = (id: string) => dispatchTree({ type: "folderToggled", id });

  const togglePin = (id: string) =>
    updateField(store, "pinnedTabs", (pinned) =>
      pinned.includes(id) ? pinned.filter((entry) => entry !== id) : [...pinned, id],
    );

  const newTabBelow = async (id: string) => {
    const snapshot = await newTab();
    if (!snapshot) return;
    const created = snapshot.activeTabId;
    const without = removeTreeNode(tree(), created).nodes;
    const placed = insertNextTo(without, id, tabNode(created), true);
    if (placed.inserted) await reorderTabsFromTree(placed.nodes);
  };

  const duplicateTab = async (id: string) => {
    const source = get().tabsById.get(id);
    if (!source) return;
    const snapshot = await newTab(source.private);
    if (!snapshot || !source.url) return;
    try {
      await invokeCommand("navigate", { tabId: snapshot.activeTabId, url: source.url });
    } catch (error) {
      reportError(error);
    }
  };

  /** A drag in the tab panel began: the core shows its drop overlay over the page. */
  const startTabDrag = async (tabId: string | null, dragType: "tab" | "folder") => {
    draggedTabId = tabId ?? "";
    if (!isBuilt("set_tab_dragging")) return;
    try {
      await invokeCommand("set_tab_dragging", {
        dragging: true,
        tabId,
        targetTabId: get().activeTabId || null,
        dragType,
      });
    } catch (error) {
      reportError(error);
    }
  };

  /** Every drag end, a cancelled one too: the core removes its overlay and reports a drop unless cancelled. */
  const endTabDrag = async (cancelled: boolean) => {
    draggedTabId = "";
    if (!isBuilt("set_tab_dragging")) return;
    try {
      await invokeCommand("set_tab_dragging", { dragging: false, tabId: null, targetTabId: null, cancelled });
    } catch (error) {
      reportError(error);
    }
  };

  const endDrag = async () => {
    draggedTabId = "";
    try {
      await invokeCommand("set_tab_dragging", { dragging: false, tabId: null, targetTabId: null });
    } catch (error) {
      reportError(error);
    }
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
      const snapshot = await newTab();
      target = snapshot ? snapshot.activeTabId : "";
    }
    if (target) {
      try {
        await invokeCommand("split_tab", { tabId: tab, targetTabId: target, side });
        const tabFirst = side === "left" || side === "top";
        set({
          split: {
            firstTabId: tabFirst ? tab : target,
            secondTabId: tabFirst ? target : tab,
            orientation: side === "left" || side === "right" ? "horizontal" : "vertical",
            firstPanePercent: 50,
          },
        });
      } catch (error) {
        reportError(error);
      }
    }
    await endDrag();
  };

  const dropTabIntoNewWindow = async (tabId: string) => {
    const tab = tabId || draggedTabId;
    if (!tab) return;
    try {
      await invokeCommand("move_tab_to_new_window", { tabId: tab });
      set({ statusMessage: "Tab moved to a new window." });
    } catch (error) {
      reportError(error);
    }
    await endDrag();
  };

  const splitWith = (side: SplitSide, id: string) => dropTabIntoSplit(side, id, get().activeTabId || id);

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

  /** An icon that failed to load is dropped; the tab shows its placeholder. */
  const forgetTabImage = (tabId: string) =>
    updateField(store, "tabImages", (images) => {
      const { [tabId]: _broken, ...rest } = images;
      return rest;
    });

  return {
    openExternalBrowserMenu,
    reportError,
    dispatchBookmarks,
    importBookmarks,
    exportBookmarks,
    setFilteringEnabled,
    updateFilterList,
    setSiteException,
    clearBrowsingData,
    clearHistory,
    searchHistory,
    revealDownload,
    setTabPosition,
    setSidebarSide,
    manageBookmarks,
    applySnapshot,
    newTab,
    createTab,
    closeTab,
    closeActiveTab,
    selectTab,
    reopenClosedTab,
    openInNewTab,
    openLaunchRequest,
    forgetInternalPage,
    sendAddress,
    navigateActiveTab,
    openUrlFromMenu,
    openHistoryEntry,
    runTabCommand,
    openInternalPage,
    clearSplit,
    openFindBar: () => set({ findOpen: true }),
    closeFindBar: () => set({ findOpen: false }),
    focusAddressField,
    openDownloadsPopover,
    captureFullPage,
    reorderTabsFromTree,
    dispatchTree,
    reconcileTree,
    placeTabInFolder,
    cycleTabs,
    startRename,
    saveTabName,
    saveFolderName,
    cancelRename,
    createFolder,
    toggleFolder,
    togglePin,
    newTabBelow,
    duplicateTab,
    startTabDrag,
    endTabDrag,
    dropTabIntoSplit,
    dropTabIntoNewWindow,
    splitWith,
    openContextMenu,
    closeContextMenu,
    forgetTabImage,
    /** Sets one field of the store, from a value or its previous value. */
    update: <K extends keyof ShellState>(key: K, value: ShellState[K] | ((previous: ShellState[K]) => ShellState[K])) =>
      updateField(store, key, value),
  };
}

export type ShellActions = ReturnType<typeof createShellActions>;
