// The window's state in one store. Components read it through selector hooks
// (see context.tsx) and change it only through the named actions each feature
// keeps beside it (tabs/tabActions.ts and the like), so a render follows exactly
// the fields it reads.
import { createStore, type StoreApi } from "zustand/vanilla";
import type {
  BookmarkNode,
  CaptureProgress,
  DownloadEntry,
  FilterSettingsView,
  FilterUpdateProgress,
  HistoryEntry,
  SplitLayout,
  TabState,
} from "../bridge/types";
import { currentWindowLabel, isInShell, isNativeMode } from "../bridge/bridge";
import { initialBookmarksState, type BookmarksState } from "../bookmarks/model";
import {
  PREFERENCES,
  readPreference,
  writePreference,
  type PreferenceName,
  type Preferences,
} from "../prefs/preferences";
import { internalPageOf, type InternalPageKind } from "./internalPages";
import { normalizeTabTree } from "../tabs/model/tabTree";
import { setTabTreeNormalizer } from "../prefs/preferences";

// The stored tree is read when a window's store is made; it must come out valid.
setTabTreeNormalizer(normalizeTabTree);

export type { BookmarksState } from "../bookmarks/model";

export type PanelName = "tabs" | "bookmarks";

/** The tab or folder whose context menu is open, and where it opens. */
export interface ContextMenuTarget {
  id: string;
  type: "tab" | "folder";
  x: number;
  y: number;
  /** Where the pointer was, for a menu opened by a right-click (the desktop's menu opens there). */
  pointer?: { x: number; y: number };
  /** Opened from the keyboard: the first item is chosen when the menu shows. */
  byKeyboard?: boolean;
}

export interface RenameState {
  id: string;
  text: string;
}

export const NO_RENAME: RenameState = { id: "", text: "" };

/** What the core last told this window. */
interface CoreState {
  tabs: TabState[];
  /** The same tabs by id; a tab that did not change keeps its object from one snapshot to the next. */
  tabsById: ReadonlyMap<string, TabState>;
  /** The tabs' ids in order; the same array while no tab comes, goes or moves. */
  tabIds: readonly string[];
  activeTabId: string;
  /** The number of the snapshot these tabs come from; null when the core gave none. */
  snapshotRevision: number | null;
  snapshotLoaded: boolean;
  split: SplitLayout | null;
  history: HistoryEntry[];
  downloads: DownloadEntry[];
  bookmarks: BookmarksState;
  /** The nodes the core itself announced: already stored, so not sent back. */
  coreBookmarkNodes: BookmarkNode[] | null;
  filterSettings: FilterSettingsView | null;
  filterProgress: FilterUpdateProgress | null;
  /** One filter command runs at a time. */
  filterBusy: boolean;
  captureProgress: CaptureProgress | null;
  /** Tab id to the icon address the core found for it. */
  tabImages: Record<string, string>;
}

/** The interface's own state, kept only while the window is open. */
interface InterfaceState {
  label: string;
  inShell: boolean;
  nativeMode: boolean;
  settingsOriginTabId: string;
  addressText: string;
  /** The History page's search, kept while the window lives. */
  historySearch: string;
  suggestionsOpen: boolean;
  selectedSuggestion: number;
  statusMessage: string;
  downloadsPopoverOpen: boolean;
  findOpen: boolean;
  sidebarPanel: PanelName;
  contextMenu: ContextMenuTarget | null;
  tabRename: RenameState;
  folderRename: RenameState;
  focusedRowId: string;
}

/** Core state, interface state and the stored preferences, side by side. */
export type ShellState = CoreState & InterfaceState & Preferences;

export type ShellStore = StoreApi<ShellState>;

const PREFERENCE_NAMES = Object.keys(PREFERENCES) as PreferenceName[];

function storedPreferences(): Preferences {
  const values = {} as Record<PreferenceName, unknown>;
  for (const name of PREFERENCE_NAMES) values[name] = readPreference(name);
  return values as Preferences;
}

export function initialShellState(): ShellState {
  const inShell = isInShell();
  return {
    label: currentWindowLabel(),
    inShell,
    nativeMode: inShell && isNativeMode(),
    tabs: [],
    tabsById: new Map(),
    tabIds: [],
    activeTabId: "",
    snapshotRevision: null,
    snapshotLoaded: false,
    split: null,
    history: [],
    downloads: [],
    bookmarks: initialBookmarksState(),
    coreBookmarkNodes: null,
    filterSettings: null,
    filterProgress: null,
    filterBusy: false,
    captureProgress: null,
    tabImages: {},
    settingsOriginTabId: "",
    addressText: "",
    historySearch: "",
    suggestionsOpen: false,
    selectedSuggestion: 0,
    statusMessage: "",
    downloadsPopoverOpen: false,
    findOpen: false,
    sidebarPanel: "tabs",
    contextMenu: null,
    tabRename: NO_RENAME,
    folderRename: NO_RENAME,
    focusedRowId: "",
    ...storedPreferences(),
  };
}

/**
 * The store of one window. Every preference that changes is written back to
 * local storage at once (merged with what other windows stored there).
 */
export function createShellStore(): ShellStore {
  const store = createStore<ShellState>()(() => initialShellState());
  store.subscribe((state, previous) => {
    for (const name of PREFERENCE_NAMES) {
      if (state[name] !== previous[name]) writePreference(name, state[name]);
    }
  });
  return store;
}

/** Reads again whether the window runs in the shell, as it starts; answers whether it does. */
export function noteShellPresence(store: ShellStore): boolean {
  const inShell = isInShell();
  store.setState({ inShell, nativeMode: inShell && isNativeMode() });
  return inShell;
}

/** Writes every preference once, normalising whatever was stored. */
export function writeAllPreferences(state: ShellState): void {
  for (const name of PREFERENCE_NAMES) writePreference(name, state[name]);
}

type Update<T> = T | ((previous: T) => T);

/** Sets one field, from a value or from its previous value; for the features' named actions, not components. */
export function updateField<K extends keyof ShellState>(
  store: ShellStore,
  key: K,
  update: Update<ShellState[K]>,
): void {
  store.setState((state) => {
    const next =
      typeof update === "function" ? (update as (previous: ShellState[K]) => ShellState[K])(state[key]) : update;
    return next === state[key] ? state : ({ [key]: next } as unknown as Partial<ShellState>);
  });
}

// ---- Derived values (pure; selectors use them) ---------------------------------

export function activeTabOf(state: ShellState): TabState | null {
  return state.tabsById.get(state.activeTabId) ?? null;
}

function sameTab(a: TabState, b: TabState): boolean {
  return (
    a.id === b.id &&
    a.windowLabel === b.windowLabel &&
    a.url === b.url &&
    a.title === b.title &&
    a.loading === b.loading &&
    a.canGoBack === b.canGoBack &&
    a.canGoForward === b.canGoForward &&
    a.active === b.active &&
    a.private === b.private &&
    a.zoom === b.zoom
  );
}

/**
 * The tabs of a new snapshot, sharing what did not change with the previous one: an
 * unchanged tab keeps its object, and an unchanged list its array, so rows and selectors
 * that read them do not render again.
 */
export function shareTabs(
  previous: Pick<ShellState, "tabs" | "tabsById" | "tabIds">,
  incoming: readonly TabState[],
): Pick<ShellState, "tabs" | "tabsById" | "tabIds"> {
  const byId = new Map<string, TabState>();
  let unchanged = incoming.length === previous.tabs.length;
  let sameIds = unchanged;
  const tabs = incoming.map((tab, index) => {
    const old = previous.tabsById.get(tab.id);
    const kept = old && sameTab(old, tab) ? old : tab;
    byId.set(kept.id, kept);
    if (previous.tabs[index] !== kept) unchanged = false;
    if (sameIds && previous.tabs[index].id !== kept.id) sameIds = false;
    return kept;
  });
  if (unchanged) return { tabs: previous.tabs, tabsById: previous.tabsById, tabIds: previous.tabIds };
  return { tabs, tabsById: byId, tabIds: sameIds ? previous.tabIds : tabs.map((tab) => tab.id) };
}

/**
 * The held tabs with the changed ones put in their places, the list and its order as they
 * were (a switch or a page's new title): only the changed tabs are looked at. Null when a
 * changed tab is not one of them.
 */
export function replaceTabs(
  previous: Pick<ShellState, "tabs" | "tabsById" | "tabIds">,
  changed: readonly TabState[],
): Pick<ShellState, "tabs" | "tabsById" | "tabIds"> | null {
  let tabs = previous.tabs;
  let tabsById = previous.tabsById;
  for (const fresh of changed) {
    const old = tabsById.get(fresh.id);
    if (!old) return null;
    if (sameTab(old, fresh)) continue;
    if (tabs === previous.tabs) {
      tabs = tabs.slice();
      tabsById = new Map(tabsById);
    }
    tabs[previous.tabIds.indexOf(fresh.id)] = fresh;
    (tabsById as Map<string, TabState>).set(fresh.id, fresh);
  }
  return { tabs, tabsById, tabIds: previous.tabIds };
}

export function activeDisplayNameOf(state: ShellState): string {
  const tab = activeTabOf(state);
  return tab ? state.tabNames[tab.id] || tab.title : "";
}

export function activeInternalPageOf(state: ShellState): InternalPageKind | null {
  return internalPageOf(state, state.activeTabId);
}

/** The status line's texts that report an action done or under way rather than a failure. */
const STATUS_REPORTS = new Set([
  "Capturing full page…",
  "Full page screenshot saved.",
  "Screenshot cancelled.",
  "Bookmark added.",
  "This page is already bookmarked.",
  "That address is already bookmarked.",
  "Bookmarks imported.",
  "Bookmarks exported.",
  "Browsing history cleared.",
  "Website data clearing started; it may take a moment. History was cleared.",
  "Choose a loaded tab to create a split view.",
  "Tab moved to a new window.",
]);

/** Whether the status line shows a failure (shown as an error) or a report. */
export function isStatusFailure(message: string): boolean {
  return !STATUS_REPORTS.has(message);
}
