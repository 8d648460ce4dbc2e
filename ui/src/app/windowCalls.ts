// Which feature answers each of the window's calls (store/door.ts). Loaded before any
// window starts: the entry point imports it, and so do the interface's tests.
import type { ActionName, ActionSource } from "../actions/types";
import { historyActions } from "../pages/historyActions";
import { internalPageActions } from "../pages/internalPageActions";
import { pageTabActions } from "../pages/pageTabActions";
import { provideWindowCalls } from "../store/door";
import { tabActions } from "../tabs/tabActions";
import { ACTION_RUNS } from "./actionRuns";

provideWindowCalls((shell) => ({
  openInternalPage: (kind) => internalPageActions(shell).openInternalPage(kind),
  leaveInternalPage: (tabId) => pageTabActions(shell).forgetInternalPage(tabId),
  openAddress: (url) => historyActions(shell).openHistoryEntry(url),
  newTab: (isPrivate) => tabActions(shell).newTab(isPrivate),
  closeActiveTab: () => tabActions(shell).closeActiveTab(),
  runAction: async (name, source) => ACTION_RUNS[name as ActionName](shell, source as ActionSource),
}));
