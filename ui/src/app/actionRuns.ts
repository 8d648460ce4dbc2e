// What each action of the list does: the features' own actions, run for one window.
import type { ActionName, ActionRun } from "../actions/types";
import { addressActions } from "../address/addressActions";
import { bookmarkActions } from "../bookmarks/bookmarkActions";
import { historyActions } from "../pages/historyActions";
import { internalPageActions } from "../pages/internalPageActions";
import { splitActions } from "../tabs/splitActions";
import { tabActions } from "../tabs/tabActions";
import { downloadActions } from "../toolbar/downloadActions";
import { pageToolActions } from "../toolbar/pageToolActions";

export const ACTION_RUNS: Record<ActionName, ActionRun> = {
  "new-tab": (shell) => tabActions(shell).createTab(),
  "new-private-tab": (shell) => tabActions(shell).createTab(true),
  "close-tab": (shell) => tabActions(shell).closeActiveTab(),
  "reopen-closed-tab": (shell) => tabActions(shell).reopenClosedTab(),
  "next-tab": (shell) => tabActions(shell).cycleTabs(false),
  "previous-tab": (shell) => tabActions(shell).cycleTabs(true),
  "close-split": (shell) => splitActions(shell).clearSplit(),
  "focus-address": (shell) => addressActions(shell).focusAddressField(),
  find: (shell) => pageToolActions(shell).openFindBar(),
  reload: (shell) => pageToolActions(shell).runTabCommand("reload"),
  "stop-loading": (shell) => pageToolActions(shell).runTabCommand("stop_loading"),
  "go-back": (shell) => pageToolActions(shell).runTabCommand("go_back"),
  "go-forward": (shell) => pageToolActions(shell).runTabCommand("go_forward"),
  "open-in-browser": (shell) => pageToolActions(shell).openExternalBrowserMenu(),
  "capture-full-page": (shell) => pageToolActions(shell).captureFullPage(),
  "open-settings": (shell) => internalPageActions(shell).openInternalPage("settings"),
  "show-history": (shell) => internalPageActions(shell).openInternalPage("history"),
  // The toolbar's button opens and closes the popover; the menu only opens it.
  "show-downloads": (shell, source) => downloadActions(shell).openDownloadsPopover(source !== "menu"),
  "show-all-downloads": (shell) => internalPageActions(shell).openInternalPage("downloads"),
  "show-shortcuts": (shell) => internalPageActions(shell).openInternalPage("shortcuts"),
  "clear-history-request": (shell) => historyActions(shell).clearHistory(),
  "import-bookmarks": (shell) => bookmarkActions(shell).importBookmarks(),
  "export-bookmarks": (shell) => bookmarkActions(shell).exportBookmarks(),
};
