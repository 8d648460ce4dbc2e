// The tab actions: opening, closing and moving between tabs.
import type { ShellAction } from "./types";

export const TAB_ACTIONS: readonly ShellAction[] = [
  {
    name: "new-tab",
    label: "New tab",
    menu: { shortcut: "exact" },
  },
  {
    name: "new-private-tab",
    label: "New private tab",
    menu: { shortcut: "exact" },
  },
  {
    name: "close-tab",
    label: "Close tab",
    menu: { shortcut: "exact" },
  },
  {
    name: "reopen-closed-tab",
    label: "Reopen closed tab",
    menu: { shortcut: "exact" },
  },
  {
    name: "next-tab",
    label: "Next tab",
    // The menu has one item per platform's habit ("next-tab-mac", "next-tab-safari").
    menu: { shortcut: "prefix" },
  },
  {
    name: "previous-tab",
    label: "Previous tab",
    menu: { shortcut: "prefix" },
  },
  {
    name: "close-split",
    label: "Close split view",
  },
];
