// The actions on the active tab's page.
import { isHttpAddress } from "../store/snapshot";
import { activeTabOf } from "../store/store";
import type { ShellAction } from "./types";

export const PAGE_ACTIONS: readonly ShellAction[] = [
  {
    name: "focus-address",
    label: "Focus address bar",
    menu: { shortcut: "exact" },
  },
  {
    name: "find",
    label: "Find in page",
    menu: { shortcut: "exact" },
  },
  {
    name: "reload",
    label: "Reload",
    listLabel: "Reload page",
    menu: { shortcut: "exact" },
  },
  {
    name: "stop-loading",
    label: "Stop loading",
  },
  {
    name: "go-back",
    label: "Go back",
    listLabel: "Back",
    menu: { shortcut: "exact" },
  },
  {
    name: "go-forward",
    label: "Go forward",
    listLabel: "Forward",
    menu: { shortcut: "exact" },
  },
  {
    name: "open-in-browser",
    label: "Open in another browser",
    menu: { shortcut: "exact" },
    enabled: (state) => state.inShell && isHttpAddress(activeTabOf(state)?.url ?? ""),
  },
  {
    name: "capture-full-page",
    label: "Save full page screenshot",
    menu: { shortcut: "exact" },
  },
];
