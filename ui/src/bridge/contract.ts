import type {
  AddressSuggestionRow,
  AddressSuggestionsPayload,
  BookmarkNode,
  BrowserSnapshot,
  CaptureProgress,
  DownloadEntry,
  ExternalBrowser,
  FilterSettingsView,
  FilterUpdateProgress,
  HistoryEntry,
  LaunchRequest,
  PageSecurityInfo,
  PopoverAnchor,
  SplitLayout,
  TabDropPayload,
  TabPositionMenuPayload,
} from "./types";

type None = Record<string, never>;

/** Every core command the interface may call: its arguments and its answer. */
export interface CommandMap {
  take_launch_request: { args: None; result: LaunchRequest | null };
  get_browser_state: { args: None; result: BrowserSnapshot };
  get_external_browsers: { args: None; result: ExternalBrowser[] };
  // Pages hand over a link (url) from their own tab; the interface names its tab.
  open_in_external_browser: { args: { tabId?: string | null; browserId: string; url?: string | null }; result: null };
  clear_browsing_data: { args: None; result: null };
  get_filter_settings: { args: None; result: FilterSettingsView };
  set_filtering_enabled: { args: { enabled: boolean }; result: FilterSettingsView };
  set_filter_site_exception: { args: { domain: string; enabled: boolean }; result: FilterSettingsView };
  update_filter_list: { args: None; result: FilterSettingsView };
  set_tab_dragging: {
    args: {
      dragging: boolean;
      tabId?: string | null;
      targetTabId?: string | null;
      dragType?: "tab" | "folder" | null;
      cancelled?: boolean | null;
    };
    result: null;
  };
  toggle_devtools: { args: None; result: null };
  get_split_tabs: { args: None; result: SplitLayout | null };
  split_tab: { args: { tabId: string; targetTabId: string; side: string }; result: null };
  clear_tab_split: { args: None; result: null };
  resize_tab_split: { args: { firstPanePercent: number }; result: null };
  move_tab_to_new_window: { args: { tabId: string }; result: string };
  get_history: { args: None; result: HistoryEntry[] };
  sync_tab_position_menu: { args: { position: string }; result: null };
  set_page_context_menu_enabled: { args: { enabled: boolean }; result: null };
  search_history: { args: { query: string }; result: HistoryEntry[] };
  load_bookmarks: { args: { legacyBookmarks: BookmarkNode[] }; result: BookmarkNode[] };
  save_bookmarks: { args: { bookmarks: BookmarkNode[] }; result: null };
  clear_history: { args: None; result: null };
  import_bookmarks_html: { args: { path: string }; result: BookmarkNode[] };
  export_bookmarks_html: { args: { path: string }; result: null };
  get_downloads: { args: None; result: DownloadEntry[] };
  find_in_page: { args: { tabId: string; query: string; backwards: boolean }; result: number };
  get_tab_favicon: { args: { tabId: string }; result: string };
  get_page_security_info: { args: { tabId: string }; result: PageSecurityInfo };
  toggle_page_security_popover: { args: { anchor: PopoverAnchor; info: PageSecurityInfo }; result: boolean };
  update_page_security_popover: { args: { anchor: PopoverAnchor; info: PageSecurityInfo }; result: boolean };
  cycle_tab: { args: { backwards: boolean; orderedTabIds?: string[] | null }; result: BrowserSnapshot };
  reveal_download: { args: { downloadId: string }; result: null };
  control_downloads_popover: {
    args: { action: "toggle" | "show" | "update" | "close"; anchor: PopoverAnchor };
    result: boolean;
  };
  control_address_suggestions_popover: {
    args: {
      action: "show" | "close";
      anchor: PopoverAnchor;
      rows: AddressSuggestionRow[];
      selectedIndex: number;
    };
    result: null;
  };
  select_address_suggestion: { args: { url: string }; result: null };
  open_link_in_new_tab: { args: { url: string; background?: boolean; otherSplit?: boolean }; result: null };
  open_link_in_new_window: { args: { url: string }; result: null };
  create_tab: { args: { private?: boolean }; result: BrowserSnapshot };
  select_tab: { args: { tabId: string }; result: BrowserSnapshot };
  reorder_tabs: { args: { tabIds: string[] }; result: BrowserSnapshot };
  close_tab: { args: { tabId: string }; result: BrowserSnapshot };
  navigate: { args: { tabId: string; url: string }; result: null };
  go_back: { args: { tabId: string }; result: null };
  go_forward: { args: { tabId: string }; result: null };
  reload: { args: { tabId: string }; result: null };
  stop_loading: { args: { tabId: string }; result: null };
  set_settings_open: { args: { open: boolean }; result: null };
  set_view_bounds: { args: { x: number; y: number; width: number; height: number }; result: null };
  reopen_closed_tab: { args: None; result: BrowserSnapshot };
  save_full_page_screenshot: { args: { tabId: string }; result: boolean };
}

export type CommandName = keyof CommandMap;
export type CommandArgs<N extends CommandName> = CommandMap[N]["args"];
export type CommandResult<N extends CommandName> = CommandMap[N]["result"];

/** Every "browser://" event the interface listens to, with its payload. */
export interface EventMap {
  "browser://tabs-changed": BrowserSnapshot;
  "browser://page-pointer-down": null;
  "browser://open-settings": null;
  "browser://show-history": null;
  "browser://show-downloads": null;
  "browser://show-all-downloads": null;
  "browser://show-shortcuts": null;
  "browser://history-changed": HistoryEntry[];
  "browser://bookmarks-changed": BookmarkNode[];
  "browser://open-url-from-menu": string;
  "browser://import-bookmarks": null;
  "browser://export-bookmarks": null;
  "browser://clear-history-request": null;
  "browser://downloads-changed": DownloadEntry[];
  "browser://capture-status": string;
  "browser://capture-progress": CaptureProgress;
  "browser://launch-request": LaunchRequest;
  "browser://filter-update-progress": FilterUpdateProgress;
  "browser://split-changed": SplitLayout | null;
  "browser://split-resize": number;
  "browser://tab-drag-drop": TabDropPayload;
  "browser://shortcut": string;
  "browser://tab-position-menu": TabPositionMenuPayload;
  "browser://open-tab-in-folder": [string, string];
  "browser://address-suggestions": AddressSuggestionsPayload;
}

export type EventName = keyof EventMap;

export interface BridgeEvent<E extends EventName> {
  event: E;
  payload: EventMap[E];
}
