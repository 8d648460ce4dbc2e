// The Settings page: the look of the window, content filtering and clearing website data.
import type { FilterUpdateProgress } from "../bridge/types";
import type { ThemePreference } from "../prefs/preferences";
import { command, type Answer } from "../store/commands";
import { perWindow, useShell } from "../store/context";
import { windowCalls } from "../store/door";
import { updateField, type ShellState } from "../store/store";

type FilterSettings = ShellState["filterSettings"];

export const settingsActions = perWindow((shell) => {
  const { store } = shell;
  const get = store.getState;
  const set = store.setState;

  /** Tabs on a side take the sidebar with them; a sidebar side moves side tabs along. */
  const setTabPosition = (position: ShellState["tabPosition"]) => {
    set(
      position === "left" || position === "right"
        ? { tabPosition: position, sidebarSide: position }
        : { tabPosition: position },
    );
  };
  const setSidebarSide = (side: ShellState["sidebarSide"]) => {
    const position = get().tabPosition;
    set(position === "left" || position === "right" ? { sidebarSide: side, tabPosition: side } : { sidebarSide: side });
  };

  /** Runs one filter command at a time; its answer becomes the filter state. */
  const runFilterCommand = async (send: () => Promise<Answer<FilterSettings>>, progress = false) => {
    if (get().filterBusy) return;
    set(
      progress
        ? { filterBusy: true, filterProgress: { phase: "downloading", receivedBytes: 0, totalBytes: null } }
        : { filterBusy: true },
    );
    try {
      const answer = await send();
      if (answer.ok) set({ filterSettings: answer.value });
    } finally {
      set(progress ? { filterBusy: false, filterProgress: null } : { filterBusy: false });
    }
  };

  const clearBrowsingData = async () => {
    if (!window.confirm("Clear all website data and browsing history? Bookmarks will stay.")) return;
    const answer = await command(store, "clear_browsing_data", {});
    if (answer.ok)
      windowCalls(shell).showStatus("Website data clearing started; it may take a moment. History was cleared.");
  };

  /** Start-up: the filter state the Settings page shows. */
  const loadFilterSettings = async (stillWanted: () => boolean) => {
    const answer = await command(store, "get_filter_settings", {});
    if (answer.ok && stillWanted()) set({ filterSettings: answer.value });
  };

  return {
    loadFilterSettings,
    setTabPosition,
    setSidebarSide,
    setTheme: (theme: ThemePreference) => updateField(store, "theme", theme),
    setCustomPageContextMenu: (enabled: boolean) => updateField(store, "customPageContextMenu", enabled),
    setFilteringEnabled: (enabled: boolean) =>
      runFilterCommand(() => command(store, "set_filtering_enabled", { enabled })),
    updateFilterList: () => runFilterCommand(() => command(store, "update_filter_list", {}), true),
    setSiteException: (domain: string, enabled: boolean) =>
      runFilterCommand(() => command(store, "set_filter_site_exception", { domain, enabled })),
    showFilterSettings: (filterSettings: FilterSettings) => set({ filterSettings }),
    /** The core's progress of a list update; a finished one hides the bar. */
    showFilterProgress: (progress: FilterUpdateProgress) =>
      set({ filterProgress: progress.phase === "complete" ? null : progress }),
    clearBrowsingData,
  };
});

export const useSettingsActions = () => settingsActions(useShell());
