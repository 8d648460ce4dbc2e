// Which tabs show one of the window's own pages, and the names those tabs carry.
import { command } from "../store/commands";
import { perWindow, useShell } from "../store/context";
import { INTERNAL_PAGES, type InternalPageKind } from "../store/internalPages";

export const pageTabActions = perWindow(({ store }) => {
  const get = store.getState;
  const set = store.setState;

  /**
   * Tells the core whether one of our pages covers the page slot, where its page view would be;
   * answers whether it heard (a failure is shown unless `showIf` says no).
   */
  const reportCovered = async (covered: boolean, showIf?: () => boolean) =>
    (await command(store, "set_settings_open", { open: covered }, showIf)).ok;

  /** A tab that leaves its internal page becomes a page tab again. */
  const forgetInternalPage = async (tabId: string) => {
    const state = get();
    const lists = [state.historyTabs, state.settingsTabs, state.shortcutsTabs, state.downloadsTabs];
    if (!lists.some((list) => list.includes(tabId))) return;
    const active = state.activeTabId;
    const coveredBefore = state.settingsTabs.includes(active) || state.shortcutsTabs.includes(active);
    const without = (list: string[]) => list.filter((id) => id !== tabId);
    const { [tabId]: _dropped, ...names } = state.tabNames;
    set({
      historyTabs: without(state.historyTabs),
      settingsTabs: without(state.settingsTabs),
      shortcutsTabs: without(state.shortcutsTabs),
      downloadsTabs: without(state.downloadsTabs),
      tabNames: names,
    });
    await reportCovered(coveredBefore);
  };

  /** A new tab shows one of our pages, under that page's name. */
  const markInternalPage = (kind: InternalPageKind, tabId: string) => {
    const page = INTERNAL_PAGES[kind];
    const now = get();
    set({ [page.list]: [...now[page.list], tabId], tabNames: { ...now.tabNames, [tabId]: page.tabName } });
  };

  /** Drops stored names and page roles of tabs that are no longer in this window. */
  const pruneToTabs = (liveIds: ReadonlySet<string>) => {
    const state = get();
    const keep = (list: string[]) =>
      list.every((id) => liveIds.has(id)) ? list : list.filter((id) => liveIds.has(id));
    const names = state.tabNames;
    const keptNames = Object.keys(names).every((id) => liveIds.has(id))
      ? names
      : Object.fromEntries(Object.entries(names).filter(([id]) => liveIds.has(id)));
    const next = {
      historyTabs: keep(state.historyTabs),
      settingsTabs: keep(state.settingsTabs),
      shortcutsTabs: keep(state.shortcutsTabs),
      downloadsTabs: keep(state.downloadsTabs),
      tabNames: keptNames,
    };
    if ((Object.keys(next) as Array<keyof typeof next>).some((key) => next[key] !== state[key])) set(next);
  };

  return { forgetInternalPage, markInternalPage, pruneToTabs, reportCovered };
});

export const usePageTabActions = () => pageTabActions(useShell());
