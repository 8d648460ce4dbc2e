// The actions that open the window's own pages and popovers.
import type { ShellAction } from "./types";

export const PANEL_ACTIONS: readonly ShellAction[] = [
  {
    name: "open-settings",
    label: "Settings",
    menu: { event: "browser://open-settings" },
  },
  {
    name: "show-history",
    label: "History",
    menu: { event: "browser://show-history" },
  },
  {
    name: "show-downloads",
    label: "Recent downloads",
    menu: { event: "browser://show-downloads" },
  },
  {
    name: "show-all-downloads",
    label: "Downloads",
    menu: { event: "browser://show-all-downloads" },
  },
  {
    name: "show-shortcuts",
    label: "Keyboard shortcuts",
    menu: { event: "browser://show-shortcuts" },
  },
  {
    name: "clear-history-request",
    label: "Clear History…",
    menu: { event: "browser://clear-history-request" },
  },
  {
    name: "import-bookmarks",
    label: "Import Bookmarks…",
    menu: { event: "browser://import-bookmarks" },
  },
  {
    name: "export-bookmarks",
    label: "Export Bookmarks…",
    menu: { event: "browser://export-bookmarks" },
  },
];

/** Shortcuts the application menu owns outright (the page zoom): listed, never matched here. */
export const MENU_SHORTCUTS = {
  "zoom-in": { listLabel: "Zoom in" },
  "zoom-out": { listLabel: "Zoom out" },
  "zoom-reset": { listLabel: "Reset zoom" },
} as const;
