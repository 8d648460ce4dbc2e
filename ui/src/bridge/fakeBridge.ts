// A stand-in for the shell's bridge in tests. It speaks the core's command
// and event shapes and keeps a small tab model, so interface flows can run
// without the desktop application. Tests override single commands with
// `handle` and push events with `emit`.
import type { CommandArgs, CommandName, CommandResult, EventMap, EventName } from "./contract";
import type { NativeBridge, Unlisten } from "./bridge";
import type {
  BookmarkNode,
  BrowserSnapshot,
  DownloadEntry,
  HistoryEntry,
  LaunchRequest,
  SplitLayout,
  TabState,
} from "./types";

export interface RecordedCall {
  name: string;
  args: Record<string, unknown>;
}

type Handler<N extends CommandName> = (
  args: CommandArgs<N>,
) => CommandResult<N> | Promise<CommandResult<N>>;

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
  split: SplitLayout | null = null;
  launchRequest: LaunchRequest | null = null;
  /** What the user picks in the next native pop-up menu (null: dismissed). */
  menuChoice: string | null = null;
  private listeners = new Map<string, Set<(event: { event: string; payload: unknown }) => void>>();
  private overrides = new Map<string, (args: never) => unknown>();

  /** Replaces one command's behaviour; throw (or reject) a string to fail it. */
  handle<N extends CommandName>(name: N, handler: Handler<N>): this {
    this.overrides.set(name, handler as (args: never) => unknown);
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
    const tab: TabState = {
      id: `tab-${this.nextId++}`,
      windowLabel: this.label,
      url: "",
      title: "New Tab",
      loading: false,
      canGoBack: false,
      canGoForward: false,
      active: false,
      private: false,
      zoom: 1,
      ...fields,
    };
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
  }

  private activate(id: string): void {
    this.activeTabId = id;
    for (const tab of this.tabs) tab.active = tab.id === id;
  }

  private findTab(id: unknown): TabState {
    const tab = this.tabs.find((candidate) => candidate.id === id);
    if (!tab) throw "Tab not found";
    return tab;
  }

  private async invoke(name: string, args: Record<string, unknown>): Promise<unknown> {
    this.calls.push({ name, args });
    // Answers arrive asynchronously, as they do over the real bridge.
    await Promise.resolve();
    const override = this.overrides.get(name);
    if (override) return await override(args as never);
    return this.builtIn(name, args);
  }

  private builtIn(name: string, args: Record<string, unknown>): unknown {
    switch (name) {
      case "plugin:window|set_title":
        this.title = String(args.title);
        return null;
      case "plugin:menu|popup":
        return this.menuChoice;
      case "get_browser_state":
        return this.snapshot();
      case "create_tab": {
        const tab = this.addTab({ private: args.private === true });
        this.activate(tab.id);
        return this.snapshot();
      }
      case "select_tab":
        this.activate(this.findTab(args.tabId).id);
        return this.snapshot();
      case "close_tab": {
        const tab = this.findTab(args.tabId);
        this.tabs = this.tabs.filter((candidate) => candidate !== tab);
        if (this.activeTabId === tab.id) this.activate(this.tabs[this.tabs.length - 1]?.id ?? "");
        return this.snapshot();
      }
      case "reopen_closed_tab":
      case "reorder_tabs":
      case "cycle_tab":
        return this.snapshot();
      case "navigate": {
        const tab = this.findTab(args.tabId);
        tab.url = String(args.url);
        tab.loading = true;
        return null;
      }
      case "take_launch_request": {
        const request = this.launchRequest;
        this.launchRequest = null;
        return request;
      }
      case "load_bookmarks":
        return this.bookmarks;
      case "get_history":
        return this.history;
      case "get_downloads":
        return this.downloads;
      case "get_split_tabs":
        return this.split;
      case "get_filter_settings":
        return { enabled: true };
      case "save_full_page_screenshot":
        return true;
      case "control_downloads_popover":
      case "toggle_page_security_popover":
      case "update_page_security_popover":
        return false;
      case "find_in_page":
        return 0;
      case "get_tab_favicon":
        return "";
      case "get_external_browsers":
        return [];
      default:
        return null;
    }
  }
}
