// The actions on the active tab's page.
import { addressActions } from "../address/addressActions";
import { isHttpAddress } from "../store/snapshot";
import { activeTabOf } from "../store/store";
import { pageToolActions } from "../toolbar/pageToolActions";
import type { ShellAction } from "./types";

export const PAGE_ACTIONS: readonly ShellAction[] = [
  {
    name: "focus-address",
    label: "Focus address bar",
    menu: { shortcut: "exact" },
    run: (shell) => addressActions(shell).focusAddressField(),
  },
  {
    name: "find",
    label: "Find in page",
    menu: { shortcut: "exact" },
    run: (shell) => pageToolActions(shell).openFindBar(),
  },
  {
    name: "reload",
    label: "Reload",
    listLabel: "Reload page",
    menu: { shortcut: "exact" },
    run: (shell) => pageToolActions(shell).runTabCommand("reload"),
  },
  {
    name: "stop-loading",
    label: "Stop loading",
    run: (shell) => pageToolActions(shell).runTabCommand("stop_loading"),
  },
  {
    name: "go-back",
    label: "Go back",
    listLabel: "Back",
    menu: { shortcut: "exact" },
    run: (shell) => pageToolActions(shell).runTabCommand("go_back"),
  },
  {
    name: "go-forward",
    label: "Go forward",
    listLabel: "Forward",
    menu: { shortcut: "exact" },
    run: (shell) => pageToolActions(shell).runTabCommand("go_forward"),
  },
  {
    name: "open-in-browser",
    label: "Open in another browser",
    menu: { shortcut: "exact" },
    enabled: (state) => state.inShell && isHttpAddress(activeTabOf(state)?.url ?? ""),
    run: (shell) => pageToolActions(shell).openExternalBrowserMenu(),
  },
  {
    name: "capture-full-page",
    label: "Save full page screenshot",
    menu: { shortcut: "exact" },
    run: (shell) => pageToolActions(shell).captureFullPage(),
  },
];
