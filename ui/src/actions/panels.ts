// The actions that open the window's own pages and popovers.
import { bookmarkActions } from "../bookmarks/bookmarkActions";
import { historyActions } from "../pages/historyActions";
import { internalPageActions } from "../pages/internalPageActions";
import { downloadActions } from "../toolbar/downloadActions";
import type { ShellAction } from "./types";

export const PANEL_ACTIONS: readonly ShellAction[] = [
  {
    name: "open-settings",
    label: "Settings",
    menu: { event: "browser://open-settings" },
    run: (shell) => internalPageActions(shell).openInternalPage("settings"),
  },
  {
    name: "show-history",
    label: "History",
    menu: { event: "browser://show-history" },
    run: (shell) => internalPageActions(shell).openInternalPage("history"),
  },
  {
    name: "show-downloads",
    label: "Recent downloads",
    menu: { event: "browser://show-downloads" },
    // The toolbar's button opens and closes the popover; the menu only opens it.
    run: (shell, source) => downloadActions(shell).openDownloadsPopover(source !== "menu"),
  },
  {
    name: "show-all-downloads",
    label: "Downloads",
    menu: { event: "browser://show-all-downloads" },
    run: (shell) => internalPageActions(shell).openInternalPage("downloads"),
  },
  {
    name: "show-shortcuts",
    label: "Keyboard shortcuts",
    menu: { event: "browser://show-shortcuts" },
    run: (shell) => internalPageActions(shell).openInternalPage("shortcuts"),
  },
  {
    name: "clear-history-request",
    label: "Clear History…",
    menu: { event: "browser://clear-history-request" },
    run: (shell) => historyActions(shell).clearHistory(),
  },
  {
    name: "import-bookmarks",
    label: "Import Bookmarks…",
    menu: { event: "browser://import-bookmarks" },
    run: (shell) => bookmarkActions(shell).importBookmarks(),
  },
  {
    name: "export-bookmarks",
    label: "Export Bookmarks…",
    menu: { event: "browser://export-bookmarks" },
    run: (shell) => bookmarkActions(shell).exportBookmarks(),
  },
];

/** Shortcuts the application menu owns outright (the page zoom): listed, never matched here. */
export const MENU_SHORTCUTS = {
  "zoom-in": { listLabel: "Zoom in" },
  "zoom-out": { listLabel: "Zoom out" },
  "zoom-reset": { listLabel: "Reset zoom" },
} as const;
