import type { EventName } from "../bridge/contract";
import type { Shell } from "../store/context";
import type { ShellState } from "../store/store";

/** Every action of the interface, by name. */
export type ActionName =
  | "new-tab"
  | "new-private-tab"
  | "close-tab"
  | "reopen-closed-tab"
  | "next-tab"
  | "previous-tab"
  | "focus-address"
  | "find"
  | "reload"
  | "stop-loading"
  | "go-back"
  | "go-forward"
  | "open-in-browser"
  | "capture-full-page"
  | "close-split"
  | "open-settings"
  | "show-history"
  | "show-downloads"
  | "show-all-downloads"
  | "show-shortcuts"
  | "clear-history-request"
  | "import-bookmarks"
  | "export-bookmarks";

/** Where a request came from: a key pressed in the interface, the application menu, or a control. */
export type ActionSource = "keyboard" | "menu" | "toolbar" | "sidebar";

/**
 * "primary" is Ctrl here and Command on a Mac; "ctrl" is the Control key on
 * both. A binding matches only its exact set of modifiers.
 */
export type Modifier = "primary" | "ctrl" | "alt" | "shift";

export interface KeyBinding {
  /** `KeyboardEvent.key`, lower case for characters; the first one is shown. */
  key: string | readonly string[];
  modifiers: readonly Modifier[];
  /** Bound only on a Mac, or only elsewhere. */
  platform?: "mac" | "other";
  /** How the binding is written where the usual spelling does not serve. */
  text?: string;
}

export interface ShellAction {
  name: ActionName;
  /** The control's name and the start of its tooltip. */
  label: string;
  /** Its name on the Keyboard Shortcuts page, where that differs. */
  listLabel?: string;
  /**
   * How the application menu asks for it: an event of its own, or a
   * "browser://shortcut" payload (exactly its name, or any payload that
   * starts with it, for menu items that are variants of one action).
   */
  menu?: { event: EventName } | { shortcut: "exact" | "prefix" };
  /** When false the action does nothing, from any source, and its controls are disabled. */
  enabled?: (state: ShellState) => boolean;
}

/** What an action does; the window's frame keeps one for each name (app/actionRuns.ts). */
export type ActionRun = (shell: Shell, source: ActionSource) => unknown;
