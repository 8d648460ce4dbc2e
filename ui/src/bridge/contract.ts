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
  /** The answer's shape as the core's command table describes it. */
  readonly answer: string;
  /** Type only: the answer. */
  readonly result?: R;
}

const command =
  <R>(answer: string) =>
  <A extends Args = Record<string, never>>(args: A = {} as A): Command<R, A> => ({ args, answer });

export const COMMANDS = {
  take_launch_request: command<LaunchRequest | null>("LaunchRequest or null")(),
  get_browser_state: command<BrowserSnapshot>("BrowserSnapshot")(),
  get_external_browsers: command<ExternalBrowser[]>("list of ExternalBrowser")(),
  // Pages hand over a link (url) from their own tab; the interface names its tab.
  open_in_external_browser: command<null>("null")({
    tabId: optional(text()),
    browserId: text(),
    url: optional(text()),
  }),
  clear_browsing_data: command<null>("null")(),
  get_filter_settings: command<FilterSettingsView>("FilterSettingsView")(),
  set_filtering_enabled: command<FilterSettingsView>("FilterSettingsView")({ enabled: flag() }),
  set_filter_site_exception: command<FilterSettingsView>("FilterSettingsView")({ domain: text(), enabled: flag() }),
  update_filter_list: command<FilterSettingsView>("FilterSettingsView")(),
  set_tab_dragging: command<null>("null")({
    dragging: flag(),
    tabId: optional(text()),
    targetTabId: optional(text()),
    dragType: optional(text<"tab" | "folder">()),
    cancelled: optional(flag()),
  }),
  toggle_devtools: command<null>("null")(),
  get_split_tabs: command<SplitLayout | null>("SplitLayout or null")(),
  split_tab: command<null>("null")({ tabId: text(), targetTabId: text(), side: text() }),
  clear_tab_split: command<null>("null")(),
  resize_tab_split: command<null>("null")({ firstPanePercent: number() }),
  move_tab_to_new_window: command<string>("text: the new window's label")({ tabId: text() }),
  get_history: command<HistoryEntry[]>("list of HistoryEntry")(),
  sync_tab_position_menu: command<null>("null")({ position: text() }),
  set_page_context_menu_enabled: command<null>("null")({ enabled: flag() }),
  search_history: command<HistoryEntry[]>("list of HistoryEntry")({ query: text() }),
  load_bookmarks: command<BookmarkNode[]>("list of BookmarkNode")({ legacyBookmarks: list<BookmarkNode>() }),
  save_bookmarks: command<null>("null")({ bookmarks: list<BookmarkNode>() }),
  clear_history: command<null>("null")(),
  import_bookmarks_html: command<BookmarkNode[]>("list of BookmarkNode")({ path: text() }),
  export_bookmarks_html: command<null>("null")({ path: text() }),
  get_downloads: command<DownloadEntry[]>("list of DownloadEntry")(),
  find_in_page: command<number>("number: matches in the page")({ tabId: text(), query: text(), backwards: flag() }),
  get_tab_favicon: command<string>("text: the page's icon address, empty when none")({ tabId: text() }),
  get_page_security_info: command<PageSecurityInfo>("PageSecurityInfo")({ tabId: text() }),
  toggle_page_security_popover: command<boolean>("flag: shown afterwards")({
    anchor: record<PopoverAnchor>(),
    info: record<PageSecurityInfo>(),
  }),
  update_page_security_popover: command<boolean>("flag: shown afterwards")({
    anchor: record<PopoverAnchor>(),
    info: record<PageSecurityInfo>(),
  }),
  cycle_tab: command<BrowserSnapshot | SnapshotChange>("BrowserSnapshot or SnapshotChange")({
    backwards: flag(),
    orderedTabIds: optional(list<string>()),
    knownRevision: optional(number()),
  }),
  reveal_download: command<null>("null")({ downloadId: text() }),
  control_downloads_popover: command<boolean>("flag: shown afterwards")({
    action: text<"toggle" | "show" | "update" | "close">(),
    anchor: record<PopoverAnchor>(),
  }),
  control_address_suggestions_popover: command<null>("null")({
    action: text<"show" | "close">(),
    anchor: record<PopoverAnchor>(),
    rows: list<AddressSuggestionRow>(),
    selectedIndex: number(),
  }),
  select_address_suggestion: command<null>("null")({ url: text() }),
  open_link_in_new_tab: command<null>("null")({
    url: text(),
    background: optional(flag()),
    otherSplit: optional(flag()),
  }),
  open_link_in_new_window: command<null>("null")({ url: text() }),
  create_tab: command<BrowserSnapshot>("BrowserSnapshot")({ private: optional(flag()) }),
  select_tab: command<BrowserSnapshot | SnapshotChange>("BrowserSnapshot or SnapshotChange")({
    tabId: text(),
    knownRevision: optional(number()),
  }),
  reorder_tabs: command<BrowserSnapshot>("BrowserSnapshot")({ tabIds: list<string>() }),
  close_tab: command<BrowserSnapshot>("BrowserSnapshot")({ tabId: optional(text()) }),
  navigate: command<null>("null")({ tabId: text(), url: text() }),
  go_back: command<null>("null")({ tabId: text() }),
  go_forward: command<null>("null")({ tabId: text() }),
  reload: command<null>("null")({ tabId: text() }),
  stop_loading: command<null>("null")({ tabId: text() }),
  set_settings_open: command<null>("null")({ open: flag() }),
  // Keys pressed after an address was sent took the caret back to the interface.
  claim_keyboard: command<null>("null")(),
  set_view_bounds: command<null>("null")({ x: number(), y: number(), width: number(), height: number() }),
  reopen_closed_tab: command<BrowserSnapshot>("BrowserSnapshot")(),
  save_full_page_screenshot: command<boolean>("flag: true saved, false cancelled")({ tabId: text() }),
  // The status line over the page: no message and no progress hides it.
  set_status_toast: command<null>("null")({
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

/** An event's payload: its shape as the core's event list describes it and (as a type) its value. */
interface Event<P> {
  readonly payload: string;
  /** Type only: the payload. */
  readonly value?: P;
}

const event = <P>(payload: string): Event<P> => ({ payload });

/** Every "browser://" event the interface listens to, with its payload. */
export const EVENTS = {
  "browser://tabs-changed": event<BrowserSnapshot | SnapshotChange>("BrowserSnapshot or SnapshotChange"),
  "browser://page-pointer-down": event<null>("null"),
  "browser://open-settings": event<null>("null"),
  "browser://show-history": event<null>("null"),
  "browser://show-downloads": event<null>("null"),
  "browser://show-all-downloads": event<null>("null"),
  "browser://show-shortcuts": event<null>("null"),
  "browser://history-changed": event<HistoryEntry[]>("list of HistoryEntry"),
  "browser://bookmarks-changed": event<BookmarkNode[]>("list of BookmarkNode"),
  "browser://open-url-from-menu": event<string>("text"),
  "browser://import-bookmarks": event<null>("null"),
  "browser://export-bookmarks": event<null>("null"),
  "browser://clear-history-request": event<null>("null"),
  "browser://downloads-changed": event<DownloadEntry[]>("list of DownloadEntry"),
  "browser://capture-status": event<string>("text"),
  "browser://capture-progress": event<CaptureProgress>("CaptureProgress"),
  "browser://launch-request": event<LaunchRequest>("LaunchRequest"),
  "browser://filter-update-progress": event<FilterUpdateProgress>("FilterUpdateProgress"),
  "browser://split-changed": event<SplitLayout | null>("SplitLayout or null"),
  "browser://split-resize": event<number>("number"),
  "browser://tab-drag-drop": event<TabDropPayload>("TabDropPayload"),
  "browser://shortcut": event<string>("text"),
  "browser://tab-position-menu": event<TabPositionMenuPayload>("TabPositionMenuPayload"),
  "browser://open-tab-in-folder": event<[string, string]>("pair of text"),
  "browser://address-suggestions": event<AddressSuggestionsPayload>("AddressSuggestionsPayload"),
  "browser://address-suggestion-chosen": event<string>("text"),
} as const;

export type EventMap = { [E in keyof typeof EVENTS]: (typeof EVENTS)[E] extends Event<infer P> ? P : never };

export type EventName = keyof EventMap;

export interface BridgeEvent<E extends EventName> {
  event: E;
  payload: EventMap[E];
}
