// The tab actions: opening, closing and moving between tabs.
import { splitActions } from "../tabs/splitActions";
import { tabActions } from "../tabs/tabActions";
import type { ShellAction } from "./types";

export const TAB_ACTIONS: readonly ShellAction[] = [
  {
    name: "new-tab",
    label: "New tab",
    menu: { shortcut: "exact" },
    run: (shell) => tabActions(shell).createTab(),
  },
  {
    name: "new-private-tab",
    label: "New private tab",
    menu: { shortcut: "exact" },
    run: (shell) => tabActions(shell).createTab(true),
  },
  {
    name: "close-tab",
    label: "Close tab",
    menu: { shortcut: "exact" },
    run: (shell) => tabActions(shell).closeActiveTab(),
  },
  {
    name: "reopen-closed-tab",
    label: "Reopen closed tab",
    menu: { shortcut: "exact" },
    run: (shell) => tabActions(shell).reopenClosedTab(),
  },
  {
    name: "next-tab",
    label: "Next tab",
    // The menu has one item per platform's habit ("next-tab-mac", "next-tab-safari").
    menu: { shortcut: "prefix" },
    run: (shell) => tabActions(shell).cycleTabs(false),
  },
  {
    name: "previous-tab",
    label: "Previous tab",
    menu: { shortcut: "prefix" },
    run: (shell) => tabActions(shell).cycleTabs(true),
  },
  {
    name: "close-split",
    label: "Close split view",
    run: (shell) => splitActions(shell).clearSplit(),
  },
];
