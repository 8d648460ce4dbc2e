// The tab actions: opening, closing and moving between tabs.
import type { ShellAction } from "./types";

export const TAB_ACTIONS: readonly ShellAction[] = [
  {
    name: "new-tab",
    label: "New tab",
    menu: { shortcut: "exact" },
    run: ({ actions }) => actions.createTab(),
  },
  {
    name: "new-private-tab",
    label: "New private tab",
    menu: { shortcut: "exact" },
    run: ({ actions }) => actions.createTab(true),
  },
  {
    name: "close-tab",
    label: "Close tab",
    menu: { shortcut: "exact" },
    run: ({ actions }) => actions.closeActiveTab(),
  },
  {
    name: "reopen-closed-tab",
    label: "Reopen closed tab",
    menu: { shortcut: "exact" },
    run: ({ actions }) => actions.reopenClosedTab(),
  },
  {
    name: "next-tab",
    label: "Next tab",
    // The menu has one item per platform's habit ("next-tab-mac", "next-tab-safari").
    menu: { shortcut: "prefix" },
    run: ({ actions }) => actions.cycleTabs(false),
  },
  {
    name: "previous-tab",
    label: "Previous tab",
    menu: { shortcut: "prefix" },
    run: ({ actions }) => actions.cycleTabs(true),
  },
  {
    name: "close-split",
    label: "Close split view",
    run: ({ actions }) => actions.clearSplit(),
  },
];
