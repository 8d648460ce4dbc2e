// Opening the window's own pages (settings, history, downloads, shortcuts) in a tab.
import { perWindow, useShell } from "../store/context";
import { windowCalls } from "../store/door";
import { INTERNAL_PAGES, INTERNAL_PAGE_KINDS, latestLiveTab, type InternalPageKind } from "../store/internalPages";
import { hasWebHost } from "../store/snapshot";
import { tabActions } from "../tabs/tabActions";
import { historyActions } from "./historyActions";
import { pageTabActions } from "./pageTabActions";

export const internalPageActions = perWindow((shell) => {
  const { store } = shell;
  const get = store.getState;
  const set = store.setState;

  const openInternalPage = async (kind: InternalPageKind) => {
    const page = INTERNAL_PAGES[kind];
    const state = get();
    const active = state.tabsById.get(state.activeTabId);
    if (kind === "settings" && active && hasWebHost(active.url)) set({ settingsOriginTabId: active.id });
    if (kind === "downloads") set({ downloadsPopoverOpen: false });

    const live = new Set(state.tabs.map((tab) => tab.id));
    const existing = latestLiveTab(state[page.list], live);
    if (existing) {
      await tabActions(shell).selectTab(existing);
    } else {
      // Once the core was told a page covers the slot, a failure must tell
      // it the truth again, or the website's view stays hidden.
      const coverFailed = async () => {
        const now = get();
        const covered = INTERNAL_PAGE_KINDS.some((other) => now[INTERNAL_PAGES[other].list].includes(now.activeTabId));
        // Quietly: the failure that brought us here is the one shown.
        await pageTabActions(shell).reportCovered(covered, () => false);
      };
      if (page.reportOpenFirst) {
        if (!(await pageTabActions(shell).reportCovered(true))) {
          await coverFailed();
          return;
        }
      }
      const snapshot = await windowCalls(shell).newTab();
      if (!snapshot) {
        if (page.reportOpenFirst) await coverFailed();
        return;
      }
      pageTabActions(shell).markInternalPage(kind, snapshot.activeTabId);
    }
    if (kind === "history") await historyActions(shell).loadHistory();
  };

  return { openInternalPage };
});

export const useInternalPageActions = () => internalPageActions(useShell());
