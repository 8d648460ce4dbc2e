// The tab actions: opening, closing and moving between tabs.
import type { ShellAction } from "./types";

export const TAB_ACTIONS: readonly ShellAction[] = [
  {
    name: "new-tab",
    label: "New tab",
    keys: [{ key: "t", modifiers: ["primary"] }],
    menu: { shortcut: "exact" },
    run: ({ actions }) => actions.createTab(),
  },
  {
    name: "new-private-tab",
    label: "New private tab",
    keys: [{ key: "n", modifiers: ["primary", "shift"] }],
    menu: { shortcut: "exact" },
    run: ({ actions }) => actions.createTab(true),
  },
  {
    name: "close-tab",
    label: "Close tab",
    keys: [{ key: "w", modifiers: ["primary"] }],
    menu: { shortcut: "exact" },
    run: ({ actions }) => actions.closeActiveTab(),
  },
  {
    name: "reopen-closed-tab",
    label: "Reopen closed tab",
    keys: [{ key: "t", modifiers: ["primary", "shift"] }],
    menu: { shortcut: "exact" },
    run: ({ actions }) => actions.reopenClosedTab(),
  },
  {
    name: "next-tab",
    label: "Next tab",
    keys: [
      { key: "Tab", modifiers: ["ctrl"] },
      { key: "PageDown", modifiers: ["primary"], platform: "other" },
      { key: "ArrowRight", modifiers: ["primary", "alt"], platform: "mac" },
      { key: ["]", "}"], modifiers: ["primary", "shift"], platform: "mac", text: "⇧+⌘+]" },
    ],
    // The menu has one item per platform's habit ("next-tab-mac", "next-tab-safari").
    menu: { shortcut: "prefix" },
    run: ({ actions }) => actions.cycleTabs(false),
  },
  {
    name: "previous-tab",
    label: "Previous tab",
    keys: [
      { key: "Tab", modifiers: ["ctrl", "shift"] },
      { key: "PageUp", modifiers: ["primary"], platform: "other" },
      { key: "ArrowLeft", modifiers: ["primary", "alt"], platform: "mac" },
      { key: ["[", "{"], modifiers: ["primary", "shift"], platform: "mac", text: "⇧+⌘+[" },
    ],
    menu: { shortcut: "prefix" },
    run: ({ actions }) => actions.cycleTabs(true),
  },
  {
    name: "close-split",
    label: "Close split view",
    run: ({ actions }) => actions.clearSplit(),
  },
];
