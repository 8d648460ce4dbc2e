// A stand-in for the shell's bridge in tests. It answers as the core does:
// the same results, the same refusals (word for word) and the same
// "browser://tabs-changed" reports for the window's tabs (none for a command
// that answers the window's snapshot: the answer is the change), over a small tab
// model, so interface flows run without the desktop application. A command
// the core does not build yet fails here with the core's own sentence.
//
// Tests change single answers with `handle` (for a command the core builds)
// or `assumeBuilt` (for one it does not build yet: the test then runs the
// interface ahead of the core, and says so), and push events with `emit`.
import type { CommandArgs, CommandName, CommandResult, EventMap, EventName } from "../bridge/contract";
import type { NativeBridge, NativeMenuItem, Unlisten } from "../bridge/bridge";
import type {
  AddressSuggestionRow,
  BookmarkNode,
  BrowserSnapshot,
  DownloadEntry,
  SnapshotChange,
  FilterSettingsView,
  HistoryEntry,
  SplitLayout,
  TabState,
} from "../bridge/types";

import { NOT_BUILT, assumeAnswered } from "../bridge/availability";
import commandList from "../bridge/commands.json";
import { newTab } from "../bridge/newTab";

export { NOT_BUILT };

/** A site domain as the core keeps it: trimmed, lower case, without trailing dots, labels checked. */
function normalizeSiteDomain(text: string): string {
  const domain = text
    .trim()
    .replace(/\.+$/, "")
    .replace(/[A-Z]/g, (c) => c.toLowerCase());
  const label = /^[a-z0-9](?:[a-z0-9-]{0,61}[a-z0-9])?$/;
  if (!domain || !domain.split(".").every((part) => label.test(part))) throw CORE_SENTENCES.invalidSiteDomain;
  return domain;
}

/** The core's refusal of a command it does not build yet. */
export function notBuiltMessage(name: string): string {
  return `${name} is not available in this build`;
}

// The core's sentences, as it words them.
export const CORE_SENTENCES = {
  noSuchTab: "That tab no longer exists",
  notThisWindow: "That tab does not belong to this browser window",
  noClosedTabs: "There are no recently closed tabs",
  badOrder: "The new tab order does not match the open tabs",
  badViewBounds: "Invalid website view bounds",
  badDownloadsPopover: "Invalid downloads popover request",
  noActiveTab: "The browser window has no active tab",
  enterAddress: "Enter a web address or search term",
  invalidAddress: "Enter a valid web address or search term",
  onlyHttp: "Only HTTP(S) URLs without embedded credentials are allowed",
  noSourceTab: "The source tab could not be identified",
  notThisWindowsTab: "The requested tab does not belong to this browser window",
  browserGone: "That browser is no longer available; reopen the browser picker",
  noPage: "Open a web page first",
  notHandedOver: "Only HTTP(S) pages without embedded credentials can be opened in another browser",
  invalidSiteDomain: "Enter a valid ASCII site domain",
  suggestionsUntrusted: "Address suggestions require the trusted browser UI",
  badSuggestionsRequest: "Invalid address suggestions request",
  suggestionsOnlyPopup: "Only the address suggestions popup can select a result",
  invalidBrowserWindow: "Invalid browser window",
  noActiveTabAvailable: "No active tab is available",
  invalidSplitTarget: "Invalid split target",
  splitTargetElsewhere: "The split target does not belong to this browser window",
  splitTabElsewhere: "Choose a different tab in this window",
  splitNeedsPage: "A split requires at least one loaded page",
  invalidDivider: "Invalid split divider position",
  noSplit: "There is no active split",
  dragTargetElsewhere: "The tab drag target does not belong to this browser window",
  draggedTabElsewhere: "The dragged tab does not belong to this browser window",
  moveTabGone: "That tab no longer exists in this window",
  moveTabBlank: "Load a page in this tab before moving it to a new window",
  statusToastUntrusted: "The status line is only available to the trusted browser UI",
  badStatusToast: "Invalid status toast request",
} as const;
const {
  noSuchTab: NO_SUCH_TAB,
  notThisWindow: NOT_THIS_WINDOW,
  noClosedTabs: NO_CLOSED_TABS,
  badOrder: BAD_ORDER,
  badViewBounds: BAD_VIEW_BOUNDS,
  badDownloadsPopover: BAD_DOWNLOADS_POPOVER,
  noActiveTab: NO_ACTIVE_TAB,
  enterAddress: ENTER_ADDRESS,
  invalidAddress: INVALID_ADDRESS,
  onlyHttp: ONLY_HTTP,
  noSourceTab: NO_SOURCE_TAB,
  notThisWindowsTab: NOT_THIS_WINDOWS_TAB,
  browserGone: BROWSER_GONE,
  noPage: NO_PAGE,
  notHandedOver: NOT_HANDED_OVER,
  suggestionsUntrusted: SUGGESTIONS_UNTRUSTED,
  badSuggestionsRequest: BAD_SUGGESTIONS_REQUEST,
  suggestionsOnlyPopup: SUGGESTIONS_ONLY_POPUP,
  noActiveTabAvailable: NO_ACTIVE_TAB_AVAILABLE,
  invalidSplitTarget: INVALID_SPLIT_TARGET,
  splitTargetElsewhere: SPLIT_TARGET_ELSEWHERE,
  splitTabElsewhere: SPLIT_TAB_ELSEWHERE,
  splitNeedsPage: SPLIT_NEEDS_PAGE,
  invalidDivider: INVALID_DIVIDER,
  noSplit: NO_SPLIT,
  dragTargetElsewhere: DRAG_TARGET_ELSEWHERE,
  draggedTabElsewhere: DRAGGED_TAB_ELSEWHERE,
  moveTabGone: MOVE_TAB_GONE,
  moveTabBlank: MOVE_TAB_BLANK,
  statusToastUntrusted: STATUS_TOAST_UNTRUSTED,
  badStatusToast: BAD_STATUS_TOAST,
} = CORE_SENTENCES;

const SUGGESTIONS_PREFIX = "address-suggestions-";

/** The refusal of each command only the browser windows' interface may call, as the core declares it. */
const INTERFACE_ONLY = new Map(
  (commandList.commands as { name: string; refusal?: string }[]).flatMap((command) =>
    command.refusal === undefined ? [] : [[command.name, command.refusal] as const],
  ),
);

/** A browser window's label: "main" or "browser-window-" and more. */
function isBrowserWindowLabel(label: string): boolean {
  return label === "main" || label.startsWith("browser-window-");
}

/** Whether the text is an http or https address. */
function isWebAddress(text: string): boolean {
  try {
    const { protocol } = new URL(text);
    return protocol === "http:" || protocol === "https:";
  } catch {
    return false;
  }
}

/** The split a drop side makes: left and top put the dragged tab first. */
const SPLIT_SIDES: Record<string, { orientation: SplitLayout["orientation"]; draggedFirst: boolean }> = {
  left: { orientation: "horizontal", draggedFirst: true },
  right: { orientation: "horizontal", draggedFirst: false },
  top: { orientation: "vertical", draggedFirst: true },
  bottom: { orientation: "vertical", draggedFirst: false },
};

/** A page address as it may be handed to another browser, or the core's refusal. */
function webPage(address: string, empty: string, refusal: string): string {
  let url: URL;
  try {
    url = new URL(address);
  } catch {
    throw empty;
  }
  if ((url.protocol !== "http:" && url.protocol !== "https:") || !url.hostname || url.username || url.password) {
    throw refusal;
  }
  return url.href;
}

const WEB_SEARCH = "https://duckduckgo.com/search?q=";
const EASYLIST = "https://easylist.to/easylist/easylist.txt";

/** The address the core loads for what was typed, or its refusal. */
export function navigationAddress(input: string): { url: string } | { refusal: string } {
  const text = input.trim();
  if (!text) return { refusal: ENTER_ADDRESS };
  let candidate: string;
  if (text.startsWith("http://") || text.startsWith("https://")) {
    candidate = text;
  } else {
    const local = text.startsWith("localhost") || text.startsWith("127.0.0.1") || text.startsWith("[::1]");
    let search = /\s/u.test(text);
    candidate = "";
    if (!search) {
      if (text.includes(".")) candidate = `${local ? "http" : "https"}://${text}`;
      else if (local) candidate = `http://${text}`;
      else if (text.includes(":")) return { refusal: ONLY_HTTP };
      else search = true;
    }
    if (search) candidate = WEB_SEARCH + new URLSearchParams({ q: text }).toString().slice(2);
  }
  let url: URL;
  try {
    url = new URL(candidate);
  } catch {
    return { refusal: INVALID_ADDRESS };
  }
  if ((url.protocol !== "http:" && url.protocol !== "https:") || !url.hostname || url.username || url.password) {
    return { refusal: ONLY_HTTP };
  }
  return { url: url.href };
}

export interface StatusToastShown {
  message: string;
  completed: number | null;
  total: number | null;
  dark: boolean;
}

export interface RecordedCall {
  name: string;
  args: Record<string, unknown>;
}

type Handler<N extends CommandName> = (args: CommandArgs<N>) => CommandResult<N> | Promise<CommandResult<N>>;

interface ClosedTab {
  url: string;
  title: string;
  zoom: number;
}

const MENU_DEPTH = 3;

/** Menu items as the core reads them; missing fields and too deep a menu are refused whole, as there. */
function readMenuItems(value: unknown, depth: number): NativeMenuItem[] {
  const refuse = (why: string) => `invalid args \`items\` for command \`plugin:menu|popup\`: ${why}`;
  return (value as Record<string, unknown>[]).map((item) => {
    for (const field of ["id", "text"]) if (!(field in item)) throw refuse(`missing field \`${field}\``);
    const read: NativeMenuItem = { id: String(item.id), text: String(item.text) };
    if (item.enabled === false) read.enabled = false;
    if (item.separator === true) read.separator = true;
    if (item.items !== undefined && item.items !== null) {
      if (depth >= MENU_DEPTH)
        throw refuse(`invalid type: a menu nested deeper than ${MENU_DEPTH} levels, expected menu item`);
      read.items = readMenuItems(item.items, depth + 1);
    }
    return read;
  });
}

/** Whether `id` names an enabled item without a submenu, inside enabled submenus only. */
function choosable(items: NativeMenuItem[], id: string): boolean {
  return items.some((item) => {
    if (item.separator || item.enabled === false) return false;
    if (item.items && item.items.length > 0) return choosable(item.items, id);
    return item.id === id;
  });
}

export class FakeCore {
  label = "main";
  title = "";
  calls: RecordedCall[] = [];
  tabs: TabState[] = [];
  activeTabId = "";
  nextId = 1;
  history: HistoryEntry[] = [];
  downloads: DownloadEntry[] = [];
  bookmarks: BookmarkNode[] = [];
  filterSettings: FilterSettingsView = {
    enabled: true,
    sourceUrl: EASYLIST,
    updatedAt: null,
    acceptedRules: 0,
    exceptions: [],
  };
  /** Closed tabs the core keeps for reopening, newest first (private tabs are not kept). */
  recentlyClosed: ClosedTab[] = [];
  /** Whether this window's native downloads popover is shown. */
  downloadsPopoverShown = false;
  /** What this window's status toast shows over its pages; null while it is hidden. */
  statusToast: StatusToastShown | null = null;
  /** What this window's address-suggestions popup shows; null while it is closed. */
  suggestionsPopup: { rows: AddressSuggestionRow[]; selectedIndex: number } | null = null;
  /** The file the user names in the next save panel (null: cancelled). */
  saveChoice: string | null = null;
  /** What the user picks in the next native pop-up menu (null: dismissed). */
  menuChoice: string | null = null;
  /** Picks from the menu as shown, when set (instead of `menuChoice`). */
  menuResponder: ((items: NativeMenuItem[]) => string | null) | null = null;
  /** The native pop-up menus shown, in order: where and what. */
  shownMenus: { x: number; y: number; selectFirst: boolean; items: NativeMenuItem[] }[] = [];
  /** What the open and save panels answer (null: cancelled). */
  openPanelAnswer: string | null = null;
  savePanelAnswer: string | null = null;
  /** The other browsers installed, as the core lists them (sorted, this one left out). */
  browsers: { id: string; name: string }[] = [];
  /** Addresses handed to other browsers. */
  launched: { browserId: string; url: string }[] = [];
  /** This window's split as the core keeps it (the interface hears of it by event). */
  split: SplitLayout | null = null;
  /** The drag the core has recorded, and the zone the native drop overlay finds under the pointer at its end. */
  drag: { tabId: string | null; targetTabId: string } | null = null;
  dropZone: "left" | "right" | "top" | "bottom" | "new-window" | null = null;
  /** The further windows the core opened for moved tabs. */
  nextWindow = 2;
  /** The application's one security popover: never made, shown or closed. */
  securityPopover: "absent" | "shown" | "closed" = "absent";
  /** The last snapshot sent to the window (event or numbered answer) and its number. */
  private sent: { revision: number; tabs: TabState[] } | null = null;
  private revisions = 0;
  private listeners = new Map<string, Set<(event: { event: string; payload: unknown }) => void>>();
  private overrides = new Map<string, (args: never) => unknown>();
  private delays = new Map<string, number>();
  private holds = new Map<string, Promise<void>>();

  /** Answers `name` only after `ms`, as a busy core does; its calls still run in the order sent. */
  answerAfter(name: CommandName, ms: number): this {
    this.delays.set(name, ms);
    return this;
  }

  /** Answers `name` only once the function returned is called: a core busy for as long as the test says. */
  holdAnswers(name: CommandName): () => void {
    let release = () => {};
    this.holds.set(name, new Promise<void>((resolve) => (release = resolve)));
    return () => {
      this.holds.delete(name);
      release();
    };
  }

  /** Replaces one built command's behaviour; throw (or reject) a string to fail it. */
  handle<N extends CommandName>(name: N, handler: Handler<N>): this {
    if (NOT_BUILT.has(name)) {
      throw new Error(`The core does not build ${name} yet: a test that needs it says so with assumeBuilt`);
    }
    this.overrides.set(name, handler as (args: never) => unknown);
    return this;
  }

  /** Answers a command the core does not build yet, as the test expects it to once it does. */
  assumeBuilt<N extends CommandName>(name: N, handler: Handler<N>): this {
    if (!NOT_BUILT.has(name)) throw new Error(`The core builds ${name}: answer it with handle`);
    this.overrides.set(name, handler as (args: never) => unknown);
    assumeAnswered(name, true);
    return this;
  }

  /** Sends an event to every listener of this window. */
  emit<E extends EventName>(name: E, payload: EventMap[E]): void {
    this.emitRaw(name, payload);
  }

  /** The shell's own window notifications. */
  moveWindow(): void {
    this.emitRaw("zuvo://window-moved", { x: 10, y: 20 });
  }

  private emitRaw(name: string, payload: unknown): void {
    for (const listener of [...(this.listeners.get(name) ?? [])]) listener({ event: name, payload });
  }

  listenerCount(name: string): number {
    return this.listeners.get(name)?.size ?? 0;
  }

  callsTo(name: CommandName): Record<string, unknown>[] {
    return this.calls.filter((call) => call.name === name).map((call) => call.args);
  }

  addTab(fields: Partial<TabState> = {}): TabState {
    const tab = newTab(`tab-${this.nextId++}`, { windowLabel: this.label, ...fields });
    this.tabs.push(tab);
    if (tab.active || !this.activeTabId) this.activate(tab.id);
    return tab;
  }

  snapshot(): BrowserSnapshot {
    return { tabs: this.tabs.map((tab) => ({ ...tab })), activeTabId: this.activeTabId };
  }

  install(): this {
    const core = this;
    const bridge: NativeBridge = {
      get label() {
        return core.label;
      },
      get windowLabel() {
        return core.label;
      },
      invoke: (name, args = {}) => this.invoke(name, args),
      listen: (event, handler): Unlisten => {
        let set = this.listeners.get(event);
        if (!set) this.listeners.set(event, (set = new Set()));
        set.add(handler);
        return () => void set!.delete(handler);
      },
    };
    window.__ZUVO__ = Object.freeze(bridge);
    return this;
  }

  uninstall(): void {
    delete window.__ZUVO__;
    for (const name of NOT_BUILT) assumeAnswered(name, false);
  }

  private activate(id: string): void {
    this.activeTabId = id;
    for (const tab of this.tabs) tab.active = tab.id === id;
  }

  /** The window's report: what changed since the last snapshot sent, or the whole one numbered. */
  private tabsChanged(): void {
    this.emit("browser://tabs-changed", this.sent ? this.changeSince(this.sent) : this.numbered());
  }

  /** The whole snapshot with a fresh number, kept as the last one sent. */
  private numbered(): BrowserSnapshot {
    const snapshot = this.snapshot();
    this.sent = { revision: ++this.revisions, tabs: snapshot.tabs.map((tab) => ({ ...tab })) };
    return { ...snapshot, revision: this.revisions };
  }

  /**
   * A switch's answer: whole and unnumbered when the interface names no number; what changed
   * since the number it names when that is the last one sent; else whole with a fresh number.
   */
  private switchAnswer(known: unknown): BrowserSnapshot | SnapshotChange {
    if (known === undefined || known === null) return this.snapshot();
    const sent = this.sent;
    if (known === 0 || !sent || sent.revision !== known) return this.numbered();
    return this.changeSince(sent);
  }

  /** What changed since `sent`, numbered and kept as the last one sent. */
  private changeSince(sent: { revision: number; tabs: TabState[] }): SnapshotChange {
    const before = new Map(sent.tabs.map((tab) => [tab.id, tab]));
    const changedTabs = this.tabs
      .filter((tab) => {
        const old = before.get(tab.id);
        return !old || (Object.keys(tab) as (keyof TabState)[]).some((key) => old[key] !== tab[key]);
      })
      .map((tab) => ({ ...tab }));
    const sameOrder = sent.tabs.length === this.tabs.length && sent.tabs.every((tab, i) => tab.id === this.tabs[i].id);
    this.numbered();
    return {
      revision: this.revisions,
      baseRevision: sent.revision,
      activeTabId: this.activeTabId,
      changedTabs,
      ...(sameOrder ? {} : { tabIds: this.tabs.map((tab) => tab.id) }),
    };
  }

  /** A tab of this window that has a page, as the page commands need. */
  private pageTab(id: unknown): TabState {
    const tab = this.tabs.find((candidate) => candidate.id === id);
    if (!tab) throw NOT_THIS_WINDOW;
    return tab;
  }

  private async invoke(name: string, args: Record<string, unknown>): Promise<unknown> {
    this.calls.push({ name, args });
    // Answers arrive asynchronously, as they do over the real bridge.
    await Promise.resolve();
    const answer = this.answer(name, args);
    // A busy core acts on the call when it arrives and answers once its save is done.
    const delay = this.delays.get(name);
    if (delay) await Promise.allSettled([answer, new Promise((resolve) => setTimeout(resolve, delay))]);
    const hold = this.holds.get(name);
    if (hold) await Promise.allSettled([answer, hold]);
    return await answer;
  }

  private async answer(name: string, args: Record<string, unknown>): Promise<unknown> {
    const override = this.overrides.get(name);
    if (override) return await override(args as never);
    const refusal = INTERFACE_ONLY.get(name);
    if (refusal !== undefined && !isBrowserWindowLabel(this.label)) throw refusal;
    if (NOT_BUILT.has(name)) throw notBuiltMessage(name);
    return this.builtIn(name, args);
  }

  private builtIn(name: string, args: Record<string, unknown>): unknown {
    switch (name) {
      case "plugin:window|set_title":
        this.title = String(args.title);
        return null;
      case "plugin:menu|popup": {
        const items = readMenuItems(args.items, 1);
        this.shownMenus.push({ x: Number(args.x), y: Number(args.y), selectFirst: args.selectFirst === true, items });
        const chosen = this.menuResponder ? this.menuResponder(items) : this.menuChoice;
        // The desktop's menu only answers an item the user could reach and choose.
        return chosen !== null && choosable(items, chosen) ? chosen : null;
      }
      case "plugin:dialog|open":
        return this.openPanelAnswer;
      case "plugin:dialog|save":
        return this.savePanelAnswer;
      case "get_browser_state":
        return this.numbered();
      case "create_tab": {
        const tab = this.addTab({ private: args.private === true });
        this.activate(tab.id);
        // A new tab ends the window's split view.
        this.split = null;
        this.emit("browser://split-changed", null);
        return this.numbered();
      }
      case "select_tab":
        // The id is not looked up: one that is not the window's leaves it with no active tab.
        this.activeTabId = this.tabs.some((tab) => tab.id === args.tabId) ? String(args.tabId) : "";
        for (const tab of this.tabs) tab.active = tab.id === args.tabId;
        return this.switchAnswer(args.knownRevision);
      case "close_tab":
        // Without an id: the window's active tab as the call finds it.
        if (args.tabId === undefined || args.tabId === null) {
          if (!this.activeTabId) throw NO_ACTIVE_TAB;
          return this.closeTab(this.activeTabId);
        }
        return this.closeTab(args.tabId);
      case "reopen_closed_tab": {
        const closed = this.recentlyClosed.shift();
        if (!closed) throw NO_CLOSED_TABS;
        const tab = this.addTab({ url: closed.url, title: closed.title, zoom: closed.zoom });
        this.activate(tab.id);
        return this.numbered();
      }
      case "reorder_tabs":
        return this.reorder(args.tabIds as string[]);
      case "cycle_tab":
        this.cycle(args.backwards === true, (args.orderedTabIds as string[] | null | undefined) ?? null);
        return this.switchAnswer(args.knownRevision);
      // Commands of the pages: the interface may open links, and is refused the rest.
      case "focus_browser_tab":
        throw "Only browser pages can request focus";
      case "open_link_in_new_tab": {
        if (args.otherSplit === true) throw "Open in other split is only available from a browser page";
        const address = navigationAddress(String(args.url));
        if ("refusal" in address) throw address.refusal;
        const active = this.tabs.find((tab) => tab.id === this.activeTabId);
        const tab = this.addTab({ url: address.url, private: active?.private ?? false });
        if (args.background === true) {
          this.tabsChanged();
        } else {
          this.activate(tab.id);
          this.tabsChanged();
          this.split = null;
          this.emit("browser://split-changed", null);
        }
        return null;
      }
      case "open_link_in_new_window": {
        const address = navigationAddress(String(args.url));
        if ("refusal" in address) throw address.refusal;
        // The tab opens in the new window; this one's tabs did not change, so it hears nothing.
        return null;
      }
      case "get_tab_folders":
      case "open_link_in_tab_folder":
      case "sync_page_url":
        throw `Command ${name} not allowed by ACL`;
      case "navigate": {
        const address = navigationAddress(String(args.url));
        if ("refusal" in address) throw address.refusal;
        const tab = this.pageTab(args.tabId);
        tab.url = address.url;
        tab.loading = true;
        this.tabsChanged();
        return null;
      }
      case "go_back":
      case "go_forward":
        this.pageTab(args.tabId);
        this.tabsChanged();
        return null;
      case "reload":
        this.pageTab(args.tabId);
        return null;
      case "stop_loading":
        this.pageTab(args.tabId).loading = false;
        this.tabsChanged();
        return null;
      case "save_full_page_screenshot":
        return this.saveScreenshot(args.tabId);
      case "find_in_page":
        this.pageTab(args.tabId);
        return 0;
      case "get_tab_favicon": {
        // The fake's pages declare no icon: a web page's is /favicon.ico on its origin.
        const url = this.pageTab(args.tabId).url;
        return /^https?:/i.test(url) ? new URL("/favicon.ico", url).href : "";
      }
      case "get_page_security_info": {
        const url = this.pageTab(args.tabId).url;
        let origin = "null";
        try {
          origin = new URL(url).origin;
        } catch {
          // No address: an opaque origin.
        }
        // The fake's https pages all carry a certificate that verified; no permission has answered yet.
        const unknown = "unknown";
        return {
          origin,
          secureHttps: url.startsWith("https:"),
          location: unknown,
          camera: unknown,
          microphone: unknown,
          playingAudio: false,
        };
      }
      case "toggle_page_security_popover":
        this.securityPopover = this.securityPopover === "shown" ? "closed" : "shown";
        return this.securityPopover === "shown";
      case "update_page_security_popover":
        return this.securityPopover === "shown";
      case "get_external_browsers":
        return this.browsers.map((browser) => ({ ...browser }));
      case "open_in_external_browser":
        return this.openInExternalBrowser(args);
      case "toggle_devtools":
        if (!this.activeTabId) throw NO_ACTIVE_TAB;
        return null;
      case "set_view_bounds": {
        const { x, y, width, height } = args as Record<string, number>;
        const finite = [x, y, width, height].every((value) => Number.isFinite(value));
        if (!finite || width < 1 || height < 1) throw BAD_VIEW_BOUNDS;
        return null;
      }
      case "control_downloads_popover":
        return this.downloadsPopover(String(args.action), args.anchor as Record<string, number>);
      case "control_address_suggestions_popover":
        return this.suggestionsPopover(args);
      case "select_address_suggestion":
        return this.selectSuggestion(String(args.url));
      // Start-up opens the launch address in a tab of its own before the interface asks;
      // later launches arrive as "browser://launch-request" events.
      case "take_launch_request":
        return null;
      case "load_bookmarks":
        return this.bookmarks;
      case "save_bookmarks":
        this.bookmarks = args.bookmarks as BookmarkNode[];
        return null;
      case "get_history":
        return this.history;
      case "search_history": {
        // The core trims the search before matching.
        const query = String(args.query).trim().toLowerCase();
        return this.history.filter(
          (entry) => entry.url.toLowerCase().includes(query) || entry.title.toLowerCase().includes(query),
        );
      }
      case "clear_history":
        this.history = [];
        this.emit("browser://history-changed", []);
        return null;
      case "get_downloads":
        return this.downloads;
      case "get_split_tabs": {
        // A split naming a tab that left the window is not answered.
        const split = this.split;
        const mine = (id: string) => this.tabs.some((tab) => tab.id === id);
        return split && mine(split.firstTabId) && mine(split.secondTabId) ? { ...split } : null;
      }
      case "split_tab":
        return this.splitTab(String(args.tabId), String(args.targetTabId), String(args.side));
      case "resize_tab_split": {
        const percent = Number(args.firstPanePercent);
        if (!(percent >= 20 && percent <= 80)) throw INVALID_DIVIDER;
        if (!this.split) throw NO_SPLIT;
        this.split = { ...this.split, firstPanePercent: percent };
        this.emit("browser://split-changed", { ...this.split });
        return null;
      }
      case "clear_tab_split":
        this.split = null;
        this.emit("browser://split-changed", null);
        return null;
      case "set_tab_dragging":
        return args.dragging === true ? this.startDrag(args) : this.endDrag(args.cancelled === true);
      case "move_tab_to_new_window":
        return this.moveTabToNewWindow(String(args.tabId));
      case "get_filter_settings":
        return { ...this.filterSettings };
      case "set_filtering_enabled":
        this.filterSettings = { ...this.filterSettings, enabled: args.enabled === true };
        return { ...this.filterSettings };
      case "set_filter_site_exception": {
        const domain = normalizeSiteDomain(String(args.domain));
        const others = (this.filterSettings.exceptions as string[]).filter((entry) => entry !== domain);
        const exceptions = args.enabled === true ? [...others, domain].sort() : others;
        this.filterSettings = { ...this.filterSettings, exceptions };
        return { ...this.filterSettings };
      }
      case "set_status_toast":
        return this.setStatusToast(args);
      case "set_settings_open":
      case "claim_keyboard":
      case "sync_tab_position_menu":
      case "set_page_context_menu_enabled":
      case "clear_browsing_data":
      case "reveal_download":
        return null;
      default:
        throw `The fake core has no answer for ${name}`;
    }
  }

  /** Shows the line over the pages, or hides it when it has neither text nor progress. */
  private setStatusToast(args: Record<string, unknown>): null {
    if (!isBrowserWindowLabel(this.label)) throw STATUS_TOAST_UNTRUSTED;
    const figure = (value: unknown) => (value === undefined || value === null ? null : Number(value));
    const completed = figure(args.completed);
    const total = figure(args.total);
    if ((completed === null) !== (total === null) || (completed !== null && total !== null && completed > total)) {
      throw BAD_STATUS_TOAST;
    }
    const message = String(args.message);
    if (!message && completed === null) this.statusToast = null;
    else this.statusToast = { message, completed, total, dark: args.dark === true };
    return null;
  }

  /** The interface hands over its tab's page, or a link without asking. */
  private openInExternalBrowser(args: Record<string, unknown>): null {
    if (typeof args.tabId !== "string") throw NO_SOURCE_TAB;
    const tab = this.tabs.find((candidate) => candidate.id === args.tabId && candidate.windowLabel === this.label);
    if (!tab) throw NOT_THIS_WINDOWS_TAB;
    const link = typeof args.url === "string" ? webPage(args.url, ONLY_HTTP, ONLY_HTTP) : null;
    const browser = this.browsers.find((candidate) => candidate.id === args.browserId);
    if (!browser) throw BROWSER_GONE;
    const url = link ?? webPage(tab.url, NO_PAGE, NOT_HANDED_OVER);
    this.launched.push({ browserId: browser.id, url });
    return null;
  }

  private splitTab(tabId: string, targetTabId: string, side: string): null {
    const shape = Object.hasOwn(SPLIT_SIDES, side) ? SPLIT_SIDES[side] : undefined;
    if (!shape) throw INVALID_SPLIT_TARGET;
    const target = this.tabs.find((tab) => tab.id === targetTabId);
    if (!target) throw SPLIT_TARGET_ELSEWHERE;
    const dragged = this.tabs.find((tab) => tab.id === tabId);
    if (!dragged) throw SPLIT_TAB_ELSEWHERE;
    if (tabId === targetTabId || (!target.url && !dragged.url)) throw SPLIT_NEEDS_PAGE;
    this.split = {
      firstTabId: shape.draggedFirst ? tabId : targetTabId,
      secondTabId: shape.draggedFirst ? targetTabId : tabId,
      orientation: shape.orientation,
      firstPanePercent: 50,
    };
    this.emit("browser://split-changed", { ...this.split });
    return null;
  }

  private startDrag(args: Record<string, unknown>): null {
    const mine = (id: unknown) => this.tabs.some((tab) => tab.id === id);
    const given = typeof args.targetTabId === "string" ? args.targetTabId : null;
    const target = given ?? this.tabs.find((tab) => tab.active)?.id;
    if (target === undefined) throw NO_ACTIVE_TAB;
    if (!mine(target)) throw DRAG_TARGET_ELSEWHERE;
    const tabId = typeof args.tabId === "string" ? args.tabId : null;
    if (tabId !== null && !mine(tabId)) throw DRAGGED_TAB_ELSEWHERE;
    this.drag = { tabId, targetTabId: target };
    return null;
  }

  /**
   * The zone under the pointer goes to the window, unless cancelled or a folder was dragged. A
   * target without an address has its page view parked off the screen, and the overlay over it
   * finds no zone.
   */
  private endDrag(cancelled: boolean): null {
    const drag = this.drag;
    this.drag = null;
    const shown = !!drag && !!this.tabs.find((tab) => tab.id === drag.targetTabId)?.url;
    if (drag && drag.tabId && this.dropZone && shown && !cancelled) {
      this.emit("browser://tab-drag-drop", { tabId: drag.tabId, target: this.dropZone, targetTabId: drag.targetTabId });
    }
    return null;
  }

  /** The tab leaves this window for a new one; the first remaining tab becomes active. */
  private moveTabToNewWindow(id: string): string {
    const index = this.tabs.findIndex((tab) => tab.id === id);
    if (index < 0) throw MOVE_TAB_GONE;
    if (!this.tabs[index].url) throw MOVE_TAB_BLANK;
    const label = `browser-window-${this.nextWindow++}`;
    this.tabs.splice(index, 1);
    this.activate(this.tabs[0]?.id ?? "");
    if (this.split && (this.split.firstTabId === id || this.split.secondTabId === id)) {
      this.split = null;
      this.emit("browser://split-changed", null);
    }
    this.tabsChanged();
    return label;
  }

  private closeTab(id: unknown): BrowserSnapshot {
    const index = this.tabs.findIndex((tab) => tab.id === id);
    if (index < 0) throw NO_SUCH_TAB;
    const [tab] = this.tabs.splice(index, 1);
    if (!tab.private) this.recentlyClosed.unshift({ url: tab.url, title: tab.title, zoom: tab.zoom });
    if (tab.active || this.activeTabId === tab.id) {
      // The right-hand neighbour, else the left-hand one.
      const next = this.tabs[index] ?? this.tabs[this.tabs.length - 1];
      this.activate(next?.id ?? "");
    }
    if (this.split && (this.split.firstTabId === id || this.split.secondTabId === id)) {
      this.split = null;
      this.emit("browser://split-changed", null);
    }
    // A window never stays without a tab.
    if (this.tabs.length === 0) return this.builtIn("create_tab", {}) as BrowserSnapshot;
    return this.numbered();
  }

  private reorder(ids: string[]): BrowserSnapshot {
    const unique = new Set(ids);
    const permutation =
      ids.length === this.tabs.length && unique.size === ids.length && this.tabs.every((tab) => unique.has(tab.id));
    if (!permutation) throw BAD_ORDER;
    this.tabs = ids.map((id) => this.tabs.find((tab) => tab.id === id)!);
    return this.numbered();
  }

  /** The interface's order first, then the tabs it did not name; the next one after the active. */
  private cycle(backwards: boolean, ordered: string[] | null): BrowserSnapshot {
    const order: string[] = [];
    for (const id of [...(ordered ?? []), ...this.tabs.map((tab) => tab.id)]) {
      if (this.tabs.some((tab) => tab.id === id) && !order.includes(id)) order.push(id);
    }
    if (order.length > 0) {
      const current = Math.max(
        0,
        order.findIndex((id) => this.tabs.find((tab) => tab.id === id)?.active),
      );
      const next = (((current + (backwards ? -1 : 1)) % order.length) + order.length) % order.length;
      this.activate(order[next]);
    }
    return this.snapshot();
  }

  /** One strip captured, then the save panel; a saved file becomes a finished download. */
  private saveScreenshot(tabId: unknown): boolean {
    const tab = this.pageTab(tabId);
    this.emit("browser://capture-progress", { completed: 0, total: 1 });
    this.emit("browser://capture-progress", { completed: 1, total: 1 });
    const path = this.saveChoice;
    if (path === null) return false;
    const filename = path.slice(path.lastIndexOf("/") + 1);
    this.downloads = [
      {
        id: `download-${this.downloads.length + 1}`,
        url: tab.url,
        filename,
        path,
        status: "completed",
        bytesReceived: 1,
      },
      ...this.downloads,
    ];
    this.emit("browser://downloads-changed", this.downloads);
    return true;
  }

  private suggestionsPopover(args: Record<string, unknown>): null {
    if (!isBrowserWindowLabel(this.label)) throw SUGGESTIONS_UNTRUSTED;
    const anchor = args.anchor as Record<string, number> | undefined;
    const sound =
      ["show", "close"].includes(String(args.action)) &&
      !!anchor &&
      [anchor.x, anchor.y, anchor.width, anchor.height].every((value) => Number.isFinite(value)) &&
      anchor.width > 0 &&
      anchor.height > 0;
    const offered = (args.rows as AddressSuggestionRow[]) ?? [];
    if (!sound || offered.length > 8) throw BAD_SUGGESTIONS_REQUEST;
    // Only web addresses reach the popup.
    const rows = offered.filter((row) => isWebAddress(row.url));
    if (rows.some((row) => "refusal" in navigationAddress(row.url))) throw BAD_SUGGESTIONS_REQUEST;
    this.suggestionsPopup =
      args.action === "show" && rows.length > 0 ? { rows, selectedIndex: Number(args.selectedIndex) } : null;
    return null;
  }

  private selectSuggestion(url: string): null {
    // A window's own interface is turned away by the access rules before the command runs.
    if (isBrowserWindowLabel(this.label)) throw "Command select_address_suggestion not allowed by ACL";
    if (!this.label.startsWith(SUGGESTIONS_PREFIX)) throw SUGGESTIONS_ONLY_POPUP;
    const owner = this.label.slice(SUGGESTIONS_PREFIX.length);
    if (!isBrowserWindowLabel(owner)) throw CORE_SENTENCES.invalidBrowserWindow;
    const address = navigationAddress(url);
    if ("refusal" in address) throw address.refusal;
    const tab = this.tabs.find((candidate) => candidate.windowLabel === owner && candidate.active);
    if (!tab) throw NO_ACTIVE_TAB_AVAILABLE;
    tab.url = address.url;
    tab.loading = true;
    this.tabsChanged();
    this.suggestionsPopup = null;
    return null;
  }

  private downloadsPopover(action: string, anchor: Record<string, number> | undefined): boolean {
    const known = ["toggle", "show", "update", "close"].includes(action);
    const sound =
      !!anchor &&
      [anchor.x, anchor.y, anchor.width, anchor.height].every((value) => Number.isFinite(value)) &&
      anchor.width > 0 &&
      anchor.height > 0;
    if (!known || !sound) throw BAD_DOWNLOADS_POPOVER;
    if (action === "close" || (action === "toggle" && this.downloadsPopoverShown)) {
      this.downloadsPopoverShown = false;
    } else if (action !== "update") {
      this.downloadsPopoverShown = true;
    }
    return this.downloadsPopoverShown;
  }
}

/** The split layout a test hands the interface, as the core would send it. */
export function splitLayout(firstTabId: string, secondTabId: string): SplitLayout {
  return { firstTabId, secondTabId, orientation: "horizontal", firstPanePercent: 50 };
}
