// The History page: its entries, its search, and the entry the user opens.
import { addressActions } from "../address/addressActions";
import type { HistoryEntry } from "../bridge/types";
import { command } from "../store/commands";
import { perWindow, useShell } from "../store/context";
import { updateField } from "../store/store";
import { tabActions } from "../tabs/tabActions";

export const historyActions = perWindow((shell) => {
  const { store } = shell;
  const get = store.getState;
  const set = store.setState;

  /** The latest entries; answers whether they came (a failure is shown unless `showIf` says no). */
  const loadHistory = async (showIf?: () => boolean) => {
    const answer = await command(store, "get_history", {}, showIf);
    if (answer.ok) set({ history: answer.value });
    return answer.ok;
  };

  const clearHistory = async () => {
    if (!window.confirm("Clear all browsing history? Bookmarks will stay.")) return;
    const answer = await command(store, "clear_history", {});
    if (answer.ok) set({ history: [], statusMessage: "Browsing history cleared." });
  };

  /** Asks the core for the entries matching a search; a later search wins. */
  const searchHistory = async (query: string) => {
    const answer = await command(store, "search_history", { query });
    if (answer.ok && get().historySearch === query) set({ history: answer.value });
  };

  const openHistoryEntry = (url: string) =>
    get().activeTabId ? addressActions(shell).navigateActiveTab(url) : tabActions(shell).openInNewTab(url);

  return {
    loadHistory,
    clearHistory,
    searchHistory,
    setHistorySearch: (query: string) => updateField(store, "historySearch", query),
    openHistoryEntry,
    showHistory: (history: HistoryEntry[]) => set({ history }),
  };
});

export const useHistoryActions = () => historyActions(useShell());
