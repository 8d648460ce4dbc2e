// Shapes that cross the bridge between the interface and the core. Keys are
// the core's JSON keys, so these must not be renamed.

export interface TabState {
  id: string;
  windowLabel: string;
  url: string;
  title: string;
  loading: boolean;
  canGoBack: boolean;
  canGoForward: boolean;
  active: boolean;
  private: boolean;
  zoom: number;
}

export interface BrowserSnapshot {
  tabs: TabState[];
  activeTabId: string;
  /** The number the core gave this snapshot, when it numbered it. */
  revision?: number;
}

/**
 * What changed in the window since the snapshot numbered `baseRevision`: the tabs that are
 * new or differ, and the window's tab ids in order when the list itself changed.
 */
export interface SnapshotChange {
  revision: number;
  baseRevision: number;
  activeTabId: string;
  changedTabs: TabState[];
  tabIds?: string[];
}

export type SplitOrientation = "horizontal" | "vertical";

export interface SplitLayout {
  firstTabId: string;
  secondTabId: string;
  orientation: SplitOrientation;
  firstPanePercent: number;
}

export interface LaunchRequest {
  url: string;
  private: boolean;
}

export interface HistoryEntry {
  id: string;
  url: string;
  title: string;
  visitedAt: number;
  favicon?: string | null;
}

export interface BookmarkFolder {
  id: string;
  type: "folder";
  title: string;
  children: BookmarkNode[];
}

export interface Bookmark {
  id: string;
  type: "bookmark";
  title: string;
  url: string;
  description?: string;
  favicon?: string | null;
}

export type BookmarkNode = BookmarkFolder | Bookmark;

export type DownloadStatus = "downloading" | "completed" | "failed";

export interface DownloadEntry {
  id: string;
  url: string;
  filename: string;
  path: string;
  status: DownloadStatus;
  bytesReceived: number;
}

export interface CaptureProgress {
  completed: number;
  total: number;
}

export interface FilterUpdateProgress {
  phase: "downloading" | "compiling" | "complete";
  receivedBytes: number;
  totalBytes: number | null;
}

// The filter settings as the core shows them; the Settings page reads it.
export type FilterSettingsView = Record<string, unknown>;

export interface AddressSuggestionRow {
  url: string;
  title: string;
  source: "Bookmark" | "History";
}

export interface AddressSuggestionsPayload {
  rows: AddressSuggestionRow[];
  selectedIndex: number;
}

/** A rectangle in the web view's CSS pixels. */
export interface PopoverAnchor {
  x: number;
  y: number;
  width: number;
  height: number;
}

export interface PageSecurityInfo {
  origin: string;
  secureHttps: boolean;
  location: string;
  camera: string;
  microphone: string;
  playingAudio: boolean;
}

export interface ExternalBrowser {
  id: string;
  name: string;
}

export type SplitSide = "left" | "right" | "top" | "bottom";
export type TabPosition = "left" | "right" | "top" | "bottom";

export interface TabDropPayload {
  tabId: string;
  target: SplitSide | "new-window";
  targetTabId: string;
}

export interface TabPositionMenuPayload {
  position: string;
  windowLabel: string;
}
