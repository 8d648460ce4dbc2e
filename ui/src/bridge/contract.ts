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
  SnapshotChange,
  SplitLayout,
  TabDropPayload,
  TabPositionMenuPayload,
} from "./types";

/*
 * Every core command the interface may call, as values: the argument keys with their kind
 * and whether they may be left out, and (as a type) the answer. The core's own list of what it
 * binds is commands.json, written from its command table; contract.test.ts holds the two
 * together, and the types below hold every call to this list.
 */

type Kind = "text" | "flag" | "number" | "list" | "record";

interface Arg<T, Optional extends boolean = boolean> {
  readonly kind: Kind;
  readonly optional: Optional;
  /** Type only: what the argument carries. */
  readonly value?: T;
}

const text = <T extends string = string>(): Arg<T, false> => ({ kind: "text", optional: false });
const flag = (): Arg<boolean, false> => ({ kind: "flag", optional: false });
const number = (): Arg<number, false> => ({ kind: "number", optional: false });
const list = <T>(): Arg<T[], false> => ({ kind: "list", optional: false });
const record = <T>(): Arg<T, false> => ({ kind: "record", optional: false });
/** The core reads a missing key and null alike: the default. */
const optional = <T>(arg: Arg<T, false>): Arg<T, true> => ({ kind: arg.kind, optional: true });

type Args = Record<string, Arg<unknown>>;

interface Command<R, A extends Args> {
  readonly args: A;
  /** Type only: the answer. */
  readonly result?: R;
}

const command =
  <R>() =>
  <A extends Args = Record<string, never>>(args: A = {} as A): Command<R, A> => ({ args });

export const COMMANDS = {
  take_launch_request: command<LaunchRequest | null>()(),
  get_browser_state: command<BrowserSnapshot>()(),
  get_external_browsers: command<ExternalBrowser[]>()(),
  // Pages hand over a link (url) from their own tab; the interface names its tab.
  open_in_external_browser: command<null>()({
    tabId: optional(text()),
    browserId: text(),
    url: optional(text()),
  }),
  clear_browsing_data: command<null>()(),
  get_filter_settings: command<FilterSettingsView>()(),
  set_filtering_enabled: command<FilterSettingsView>()({ enabled: flag() }),
  set_filter_site_exception: command<FilterSettingsView>()({ domain: text(), enabled: flag() }),
  update_filter_list: command<FilterSettingsView>()(),
  set_tab_dragging: command<null>()({
    dragging: flag(),
    tabId: optional(text()),
    targetTabId: optional(text()),
    dragType: optional(text<"tab" | "folder">()),
    cancelled: optional(flag()),
  }),
  toggle_devtools: command<null>()(),
  get_split_tabs: command<SplitLayout | null>()(),
  split_tab: command<null>()({ tabId: text(), targetTabId: text(), side: text() }),
  clear_tab_split: command<null>()(),
  resize_tab_split: command<null>()({ firstPanePercent: number() }),
  move_tab_to_new_window: command<string>()({ tabId: text() }),
  get_history: command<HistoryEntry[]>()(),
  sync_tab_position_menu: command<null>()({ position: text() }),
  set_page_context_menu_enabled: command<null>()({ enabled: flag() }),
  search_history: command<HistoryEntry[]>()({ query: text() }),
  load_bookmarks: command<BookmarkNode[]>()({ legacyBookmarks: list<BookmarkNode>() }),
  save_bookmarks: command<null>()({ bookmarks: list<BookmarkNode>() }),
  clear_history: command<null>()(),
  import_bookmarks_html: command<BookmarkNode[]>()({ path: text() }),
  export_bookmarks_html: command<null>()({ path: text() }),
  get_downloads: command<DownloadEntry[]>()(),
  find_in_page: command<number>()({ tabId: text(), query: text(), backwards: flag() }),
  get_tab_favicon: command<string>()({ tabId: text() }),
  get_page_security_info: command<PageSecurityInfo>()({ tabId: text() }),
  toggle_page_security_popover: command<boolean>()({
    anchor: record<PopoverAnchor>(),
    info: record<PageSecurityInfo>(),
  }),
  update_page_security_popover: command<boolean>()({
    anchor: record<PopoverAnchor>(),
    info: record<PageSecurityInfo>(),
  }),
  cycle_tab: command<BrowserSnapshot | SnapshotChange>()({
    backwards: flag(),
    orderedTabIds: optional(list<string>()),
    knownRevision: optional(number()),
  }),
  reveal_download: command<null>()({ downloadId: text() }),
  control_downloads_popover: command<boolean>()({
    action: text<"toggle" | "show" | "update" | "close">(),
    anchor: record<PopoverAnchor>(),
  }),
  control_address_suggestions_popover: command<null>()({
    action: text<"show" | "close">(),
    anchor: record<PopoverAnchor>(),
    rows: list<AddressSuggestionRow>(),
    selectedIndex: number(),
  }),
  select_address_suggestion: command<null>()({ url: text() }),
  open_link_in_new_tab: command<null>()({ url: text(), background: optional(flag()), otherSplit: optional(flag()) }),
  open_link_in_new_window: command<null>()({ url: text() }),
  create_tab: command<BrowserSnapshot>()({ private: optional(flag()) }),
  select_tab: command<BrowserSnapshot | SnapshotChange>()({ tabId: text(), knownRevision: optional(number()) }),
  reorder_tabs: command<BrowserSnapshot>()({ tabIds: list<string>() }),
  close_tab: command<BrowserSnapshot>()({ tabId: text() }),
  navigate: command<null>()({ tabId: text(), url: text() }),
  go_back: command<null>()({ tabId: text() }),
  go_forward: command<null>()({ tabId: text() }),
  reload: command<null>()({ tabId: text() }),
  stop_loading: command<null>()({ tabId: text() }),
  set_settings_open: command<null>()({ open: flag() }),
  set_view_bounds: command<null>()({ x: number(), y: number(), width: number(), height: number() }),
  reopen_closed_tab: command<BrowserSnapshot>()(),
  save_full_page_screenshot: command<boolean>()({ tabId: text() }),
  // The status line over the page: no message and no progress hides it.
  set_status_toast: command<null>()({
    message: text(),
    completed: optional(number()),
    total: optional(number()),
    dark: flag(),
  }),
} as const;

type ValueOf<A> = A extends Arg<infer T> ? T : never;
type RequiredKeys<A extends Args> = { [K in keyof A]: A[K] extends Arg<unknown, true> ? never : K }[keyof A];
type OptionalKeys<A extends Args> = { [K in keyof A]: A[K] extends Arg<unknown, true> ? K : never }[keyof A];
type Flatten<T> = { [K in keyof T]: T[K] };
type ArgsOf<A extends Args> = Flatten<
  { [K in RequiredKeys<A>]: ValueOf<A[K]> } & { [K in OptionalKeys<A>]?: ValueOf<A[K]> | null }
>;

type Commands = typeof COMMANDS;

/** Every core command the interface may call: its arguments and its answer. */
export type CommandMap = {
  [N in keyof Commands]: {
    args: ArgsOf<Commands[N]["args"]>;
    result: Commands[N] extends Command<infer R, Args> ? R : never;
  };
};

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
