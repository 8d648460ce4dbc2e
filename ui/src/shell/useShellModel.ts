// The window's state and the actions that change it. Effects that talk to
// the core live in their own hooks (useStartup, useCoreReports, ...) and
// reach the actions through `callbacks`, which always holds the latest ones.
import { useCallback, useMemo, useRef, useState, type MutableRefObject } from "react";
import { currentWindowLabel, errorText, invokeCommand, isInShell, isNativeMode } from "../bridge/bridge";
import type {
  BookmarkNode,
  BrowserSnapshot,
  CaptureProgress,
  DownloadEntry,
  FilterSettingsView,
  FilterUpdateProgress,
  HistoryEntry,
  LaunchRequest,
  SplitLayout,
  TabState,
} from "../bridge/types";
import { readLegacyBookmarks } from "../bookmarks/normalize";
import { usePreference } from "../prefs/preferences";
import type { ShortcutAction } from "../shortcuts/shortcuts";
import { INTERNAL_PAGES, internalPageOf, latestLiveTab, type InternalPageKind } from "./internalPages";
import { hasWebHost, stateBelongsToWindow } from "./snapshot";
import { noteWindowTabs } from "../tabs/model/windowShare";

export type TabCommand = "reload" | "stop_loading" | "go_back" | "go_forward";

export interface BookmarkTree {
  nodes: BookmarkNode[];
  loaded: boolean;
}

/** Actions called from subscriptions and timers; always the current ones. */
export interface ShellCallbacks {
  closeTab(id: string): Promise<void>;
  createTab(isPrivate?: boolean): Promise<void>;
  cycleTabs(backwards: boolean): Promise<void>;
  openAllDownloadsPage(): Promise<void>;
  openDownloadsPopover(toggle?: boolean): Promise<void>;
  openHistoryPage(): Promise<void>;
  openLaunchRequest(request: LaunchRequest): Promise<void>;
  openSettingsPage(): Promise<void>;
  openShortcutsPage(): Promise<void>;
  openUrlFromMenu(url: string): Promise<void>;
  reopenClosedTab(): Promise<void>;
  runShortcut(action: ShortcutAction): Promise<void>;
  /** Filled by the tab sidebar: split with a dropped tab, or move it out. */
  dropTabIntoSplit(side: string, tabId: string, targetTabId: string): Promise<void>;
  dropTabIntoNewWindow(tabId: string): Promise<void>;
  reorderTabsFromTree(): Promise<void>;
}

/** Application-menu requests served by the bookmarks manager and the History page. */
export interface MenuRequests {
  importBookmarks?: () => void;
  exportBookmarks?: () => void;
  clearHistory?: () => void;
}

export function useShellModel() {
  const [label] = useState(currentWindowLabel);
  const [inShell, setInShell] = useState(isInShell);
  const nativeMode = inShell && isNativeMode();

  const [tabs, setTabs] = useState<TabState[]>([]);
  const [activeTabId, setActiveTabId] = useState("");
  const [snapshotLoaded, setSnapshotLoaded] = useState(false);
  const [split, setSplit] = useState<SplitLayout | null>(null);

  const [tabNames, setTabNames] = usePreference("tabNames");
  const [historyTabs, setHistoryTabs] = usePreference("historyTabs");
  const [settingsTabs, setSettingsTabs] = usePreference("settingsTabs");
  const [shortcutsTabs, setShortcutsTabs] = useState<string[]>([]);
  const [downloadsTabs, setDownloadsTabs] = useState<string[]>([]);
  const [settingsOriginTabId, setSettingsOriginTabId] = useState("");

  const [addressText, setAddressText] = useState("");
  const [suggestionsOpen, setSuggestionsOpen] = useState(false);
  const [selectedSuggestion, setSelectedSuggestion] = useState(0);

  const [statusMessage, setStatusMessage] = useState("");
  const [captureProgress, setCaptureProgress] = useState<CaptureProgress | null>(null);
  const [history, setHistory] = useState<HistoryEntry[]>([]);
  const [downloads, setDownloads] = useState<DownloadEntry[]>([]);
  const [downloadsPopoverOpen, setDownloadsPopoverOpen] = useState(false);
  const [findOpen, setFindOpen] = useState(false);
  const [filterSettings, setFilterSettings] = useState<FilterSettingsView | null>(null);
  const [filterProgress, setFilterProgress] = useState<FilterUpdateProgress | null>(null);
  // Tab id to the icon address the core found for it (the tab sidebar fills it).
  const [tabImages, setTabImages] = useState<Record<string, string>>({});
  const [bookmarks, setBookmarks] = useState<BookmarkTree>(() => ({ nodes: readLegacyBookmarks(), loaded: false }));

  const [theme, setTheme] = usePreference("theme");
  const [tabPosition, setTabPosition] = usePreference("tabPosition");
  const [sidebarSide, setSidebarSide] = usePreference("sidebarSide");
  const [sidebarWidth, setSidebarWidth] = usePreference("sidebarWidth");
  const [sidebarCollapsed, setSidebarCollapsed] = usePreference("sidebarCollapsed");
  const [tabTree, setTabTree] = usePreference("tabTree");
  const [pinnedTabs, setPinnedTabs] = usePreference("pinnedTabs");
  const [customPageContextMenu, setCustomPageContextMenu] = usePreference("customPageContextMenu");

  // Latest values for handlers that outlive the render they were made in.
  const tabsRef = useRef(tabs);
  const activeTabIdRef = useRef(activeTabId);
  const listsRef = useRef({ historyTabs, settingsTabs, shortcutsTabs, downloadsTabs });
  listsRef.current = { historyTabs, settingsTabs, shortcutsTabs, downloadsTabs };
  const tabTreeRef = useRef(tabTree);
  tabTreeRef.current = tabTree;
  const pinnedTabsRef = useRef(pinnedTabs);
  pinnedTabsRef.current = pinnedTabs;
  const addressInputRef = useRef<HTMLInputElement | null>(null);

  const reportError = useCallback((error: unknown) => setStatusMessage(errorText(error)), []);

  const applySnapshot = useCallback(
    (snapshot: BrowserSnapshot) => {
      if (!stateBelongsToWindow(snapshot.tabs, label)) return;
      noteWindowTabs(snapshot.tabs);
      tabsRef.current = snapshot.tabs;
      activeTabIdRef.current = snapshot.activeTabId;
      setTabs(snapshot.tabs);
      setActiveTabId(snapshot.activeTabId);
      setSnapshotLoaded(true);
      const active = snapshot.tabs.find((tab) => tab.id === snapshot.activeTabId);
      setAddressText(active ? active.url : "");
    },
    [label],
  );

  const activeTab = tabs.find((tab) => tab.id === activeTabId) ?? null;
  const activeDisplayName = activeTab ? tabNames[activeTab.id] || activeTab.title : "";

  const focusAddressField = useCallback(() => {
    const input = addressInputRef.current;
    if (!input) return;
    input.focus();
    input.select();
  }, []);

  const createTab = useCallback(
    async (isPrivate = false) => {
      try {
        applySnapshot(await invokeCommand("create_tab", { private: isPrivate }));
        focusAddressField();
      } catch (error) {
        reportError(error);
      }
    },
    [applySnapshot, focusAddressField, reportError],
  );

  const snapshotCommand = useCallback(
    async (run: () => Promise<BrowserSnapshot>) => {
      try {
        applySnapshot(await run());
      } catch (error) {
        reportError(error);
      }
    },
    [applySnapshot, reportError],
  );

  const closeTab = useCallback(
    (tabId: string) => snapshotCommand(() => invokeCommand("close_tab", { tabId })),
    [snapshotCommand],
  );
  const selectTab = useCallback(
    (tabId: string) => snapshotCommand(() => invokeCommand("select_tab", { tabId })),
    [snapshotCommand],
  );
  const reopenClosedTab = useCallback(
    () => snapshotCommand(() => invokeCommand("reopen_closed_tab")),
    [snapshotCommand],
  );

  /** Creates a tab and sends it to an address; the tab is the snapshot's active one. */
  const openInNewTab = useCallback(
    async (url: string, isPrivate?: boolean) => {
      try {
        const snapshot = await invokeCommand("create_tab", isPrivate === undefined ? {} : { private: isPrivate });
        applySnapshot(snapshot);
        await invokeCommand("navigate", { tabId: snapshot.activeTabId, url });
      } catch (error) {
        reportError(error);
      }
    },
    [applySnapshot, reportError],
  );

  const openLaunchRequest = useCallback(
    (request: LaunchRequest) => openInNewTab(request.url, request.private === true),
    [openInNewTab],
  );

  const forgetInternalPage = useCallback(
    async (tabId: string) => {
      const lists = listsRef.current;
      const inAny = Object.values(lists).some((list) => list.includes(tabId));
      if (!inAny) return;
      const active = activeTabIdRef.current;
      const coveredBefore = lists.settingsTabs.includes(active) || lists.shortcutsTabs.includes(active);
      const without = (list: string[]) => list.filter((id) => id !== tabId);
      listsRef.current = {
        historyTabs: without(lists.historyTabs),
        settingsTabs: without(lists.settingsTabs),
        shortcutsTabs: without(lists.shortcutsTabs),
        downloadsTabs: without(lists.downloadsTabs),
      };
      setHistoryTabs(without);
      setSettingsTabs(without);
      setShortcutsTabs(without);
      setDownloadsTabs(without);
      setTabNames((names) => {
        const { [tabId]: _dropped, ...rest } = names;
        return rest;
      });
      try {
        await invokeCommand("set_settings_open", { open: coveredBefore });
      } catch (error) {
        reportError(error);
      }
    },
    [reportError, setHistoryTabs, setSettingsTabs, setTabNames],
  );

  /** Sends an address to the active tab; the core turns the text into an address. */
  const sendAddress = useCallback(
    async (url: string) => {
      const active = activeTabIdRef.current;
      if (!active || !tabsRef.current.some((tab) => tab.id === active)) return;
      setSuggestionsOpen(false);
      await forgetInternalPage(active);
      setStatusMessage("");
      try {
        await invokeCommand("navigate", { tabId: active, url });
      } catch (error) {
        reportError(error);
      }
      addressInputRef.current?.blur();
    },
    [forgetInternalPage, reportError],
  );

  const navigateActiveTab = useCallback(
    async (url: string) => {
      setAddressText(url);
      setSuggestionsOpen(false);
      await sendAddress(url);
    },
    [sendAddress],
  );

  const openUrlFromMenu = useCallback(
    async (url: string) => {
      const active = activeTabIdRef.current;
      if (!active) return openInNewTab(url);
      await forgetInternalPage(active);
      try {
        await invokeCommand("navigate", { tabId: active, url });
      } catch (error) {
        reportError(error);
      }
    },
    [forgetInternalPage, openInNewTab, reportError],
  );

  const openHistoryEntry = useCallback(
    (url: string) => (activeTabIdRef.current ? navigateActiveTab(url) : openInNewTab(url)),
    [navigateActiveTab, openInNewTab],
  );

  const runTabCommand = useCallback(
    async (command: TabCommand) => {
      const tabId = activeTabIdRef.current;
      if (!tabId) return;
      try {
        await invokeCommand(command, { tabId });
      } catch (error) {
        reportError(error);
      }
    },
    [reportError],
  );

  const listSetters: Record<InternalPageKind, (update: (list: string[]) => string[]) => void> = {
    history: setHistoryTabs,
    settings: setSettingsTabs,
    shortcuts: setShortcutsTabs,
    downloads: setDownloadsTabs,
  };

  const openInternalPage = async (kind: InternalPageKind) => {
    const page = INTERNAL_PAGES[kind];
    const active = tabsRef.current.find((tab) => tab.id === activeTabIdRef.current);
    if (kind === "settings" && active && hasWebHost(active.url)) setSettingsOriginTabId(active.id);
    if (kind === "downloads") setDownloadsPopoverOpen(false);

    const live = new Set(tabsRef.current.map((tab) => tab.id));
    const existing = latestLiveTab(listsRef.current[page.list], live);
    if (existing) {
      await selectTab(existing);
    } else {
      try {
        if (page.reportOpenFirst) await invokeCommand("set_settings_open", { open: true });
        const snapshot = await invokeCommand("create_tab", {});
        applySnapshot(snapshot);
        const id = snapshot.activeTabId;
        listsRef.current = { ...listsRef.current, [page.list]: [...listsRef.current[page.list], id] };
        listSetters[kind]((list) => [...list, id]);
        setTabNames((names) => ({ ...names, [id]: page.tabName }));
      } catch (error) {
        reportError(error);
        if (kind === "history") {
          await invokeCommand("set_settings_open", { open: false }).catch(() => undefined);
        }
        return;
      }
    }
    if (kind === "history") {
      try {
        setHistory(await invokeCommand("get_history"));
      } catch (error) {
        reportError(error);
      }
    }
  };

  const internalLists = { historyTabs, settingsTabs, shortcutsTabs, downloadsTabs };
  const activeInternalPage = internalPageOf(internalLists, activeTabId);

  const clearSplit = useCallback(async () => {
    try {
      await invokeCommand("clear_tab_split");
      setSplit(null);
    } catch (error) {
      reportError(error);
    }
  }, [reportError]);

  const openFindBar = useCallback(() => setFindOpen(true), []);

  const openDownloadsPopover = async (toggle = true) => {
    if (!nativeMode) {
      setDownloadsPopoverOpen((open) => (toggle ? !open : true));
      return;
    }
    try {
      const button = document.querySelector(".downloads-trigger");
      if (!button) return;
      const rect = button.getBoundingClientRect();
      setDownloadsPopoverOpen(
        await invokeCommand("control_downloads_popover", {
          action: toggle ? "toggle" : "show",
          anchor: { x: rect.left, y: rect.top, width: rect.width, height: rect.height },
        }),
      );
    } catch (error) {
      reportError(error);
    }
  };

  const captureFullPage = async () => {
    const tabId = activeTabIdRef.current;
    if (!tabId) return;
    setStatusMessage("Capturing full page…");
    try {
      const saved = await invokeCommand("save_full_page_screenshot", { tabId });
      setStatusMessage(saved ? "Full page screenshot saved." : "Screenshot cancelled.");
    } catch (error) {
      reportError(error);
    }
    setCaptureProgress(null);
  };

  /** Cycles through the window's tabs; the sidebar may replace this with its tree order. */
  const cycleTabs = async (backwards: boolean) =>
    snapshotCommand(() => invokeCommand("cycle_tab", { backwards }));

  const runShortcut = async (action: ShortcutAction) => {
    switch (action) {
      case "new-tab":
        return createTab();
      case "new-private-tab":
        return createTab(true);
      case "open-in-browser": {
        const button = document.querySelector<HTMLButtonElement>('[data-toolbar-action="open-in-browser"]');
        if (button && !button.disabled) button.click();
        return;
      }
      case "close-tab":
        if (activeTabIdRef.current) await closeTab(activeTabIdRef.current);
        return;
      case "reopen-closed-tab":
        return reopenClosedTab();
      case "focus-address":
        return focusAddressField();
      case "reload":
        return runTabCommand("reload");
      case "go-back":
        return runTabCommand("go_back");
      case "go-forward":
        return runTabCommand("go_forward");
      case "find":
        return openFindBar();
      case "next-tab":
        return callbacks.current.cycleTabs(false);
      case "previous-tab":
        return callbacks.current.cycleTabs(true);
      case "capture-full-page":
        return captureFullPage();
    }
  };

  const callbacks = useRef<ShellCallbacks>(null!) as MutableRefObject<ShellCallbacks>;
  const sidebarCallbacks = useRef<Partial<ShellCallbacks>>({});
  const menuRequests = useRef<MenuRequests>({});
  callbacks.current = {
    closeTab,
    createTab,
    cycleTabs,
    openAllDownloadsPage: () => openInternalPage("downloads"),
    openDownloadsPopover,
    openHistoryPage: () => openInternalPage("history"),
    openLaunchRequest,
    openSettingsPage: () => openInternalPage("settings"),
    openShortcutsPage: () => openInternalPage("shortcuts"),
    openUrlFromMenu,
    reopenClosedTab,
    runShortcut,
    dropTabIntoSplit: async () => undefined,
    dropTabIntoNewWindow: async () => undefined,
    reorderTabsFromTree: async () => undefined,
    // The tab sidebar installs its own tree-aware versions here.
    ...sidebarCallbacks.current,
  };

  const liveIds = useMemo(() => new Set(tabs.map((tab) => tab.id)), [tabs]);

  return {
    label,
    inShell,
    setInShell,
    nativeMode,
    tabs,
    tabsRef,
    activeTabId,
    activeTabIdRef,
    activeTab,
    activeDisplayName,
    snapshotLoaded,
    liveIds,
    split,
    setSplit,
    tabNames,
    setTabNames,
    historyTabs,
    setHistoryTabs,
    settingsTabs,
    setSettingsTabs,
    shortcutsTabs,
    setShortcutsTabs,
    downloadsTabs,
    activeInternalPage,
    settingsOriginTabId,
    addressText,
    setAddressText,
    suggestionsOpen,
    setSuggestionsOpen,
    selectedSuggestion,
    setSelectedSuggestion,
    addressInputRef,
    statusMessage,
    setStatusMessage,
    reportError,
    captureProgress,
    setCaptureProgress,
    history,
    setHistory,
    downloads,
    setDownloads,
    downloadsPopoverOpen,
    setDownloadsPopoverOpen,
    findOpen,
    setFindOpen,
    filterSettings,
    setFilterSettings,
    filterProgress,
    setFilterProgress,
    bookmarks,
    setBookmarks,
    tabImages,
    setTabImages,
    theme,
    setTheme,
    tabPosition,
    setTabPosition,
    sidebarSide,
    setSidebarSide,
    sidebarWidth,
    setSidebarWidth,
    sidebarCollapsed,
    setSidebarCollapsed,
    tabTree,
    setTabTree,
    tabTreeRef,
    pinnedTabs,
    setPinnedTabs,
    pinnedTabsRef,
    customPageContextMenu,
    setCustomPageContextMenu,
    applySnapshot,
    createTab,
    closeTab,
    selectTab,
    reopenClosedTab,
    openLaunchRequest,
    openUrlFromMenu,
    openHistoryEntry,
    navigateActiveTab,
    sendAddress,
    runTabCommand,
    forgetInternalPage,
    clearSplit,
    openFindBar,
    focusAddressField,
    callbacks,
    sidebarCallbacks,
    menuRequests,
  };
}

export type ShellModel = ReturnType<typeof useShellModel>;
