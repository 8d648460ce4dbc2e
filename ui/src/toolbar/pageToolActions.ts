// What the toolbar does to the active tab's page: reload and history steps,
// find, the full-page screenshot, another browser, the developer console.
import { invokeCommand, popupNativeMenu, type NativeMenuItem } from "../bridge/bridge";
import type { CaptureProgress, PageSecurityInfo, PopoverAnchor } from "../bridge/types";
import { command, reported } from "../store/commands";
import { perWindow, useShell } from "../store/context";
import { isHttpAddress } from "../store/snapshot";
import { activeTabOf } from "../store/store";
import { createShownPageFind } from "./shownPageFind";

const BROWSER_ITEM_PREFIX = "browser:";

export type TabCommand = "reload" | "stop_loading" | "go_back" | "go_forward";

export const pageToolActions = perWindow(({ store }) => {
  const get = store.getState;
  const set = store.setState;

  const runTabCommand = async (name: TabCommand) => {
    const tabId = get().activeTabId;
    if (!tabId) return;
    await command(store, name, { tabId });
  };

  const shownPageFind = createShownPageFind();
  /** A tab without an address shows one of our own pages, not a website. */
  const showsOwnPage = (tabId: string) => {
    const tab = get().tabsById.get(tabId);
    return !!tab && !tab.url;
  };

  /** Searches what a tab shows; answers the number of matches, or null when it failed. */
  const findInPage = async (tabId: string, query: string, backwards: boolean, isCurrent: () => boolean) => {
    if (showsOwnPage(tabId)) {
      const shown = document.querySelector(".webview-slot");
      return shown ? shownPageFind.find(shown, query, backwards) : 0;
    }
    const answer = await command(store, "find_in_page", { tabId, query, backwards }, isCurrent);
    return answer.ok ? answer.value : null;
  };

  /** Takes the found match's mark away from what a tab shows (an empty query finds nothing). */
  const clearFindMark = async (tabId: string) => {
    shownPageFind.clear();
    if (showsOwnPage(tabId)) return;
    // A tab closed meanwhile has no mark to take away: nothing to say.
    await command(store, "find_in_page", { tabId, query: "", backwards: false }, () => false);
  };

  const captureFullPage = async () => {
    const tabId = get().activeTabId;
    if (!tabId) return;
    set({ statusMessage: "Capturing full page…" });
    const answer = await command(store, "save_full_page_screenshot", { tabId });
    if (answer.ok) set({ statusMessage: answer.value ? "Full page screenshot saved." : "Screenshot cancelled." });
    set({ captureProgress: null });
  };

  /** The core's sentence about a capture; any but "under way" ends its progress bar. */
  const showCaptureStatus = (text: string) => {
    set({ statusMessage: text });
    if (text !== "Capturing full page…") set({ captureProgress: null });
  };

  let browserMenuBusy = false;

  /** The menu of other browsers under its toolbar button; the chosen one opens the page. */
  const openExternalBrowserMenu = async () => {
    const tab = activeTabOf(get());
    const button = document.querySelector(`[data-toolbar-action="open-in-browser"]`);
    if (!tab || !button || !isHttpAddress(tab.url) || browserMenuBusy) return;
    const rect = button.getBoundingClientRect();
    browserMenuBusy = true;
    try {
      const browsers = await command(store, "get_external_browsers", {});
      if (!browsers.ok) return;
      const items: NativeMenuItem[] = [
        { id: "", text: tab.private ? "Opens using the other browser’s session" : "Open page in…", enabled: false },
        ...browsers.value.map((browser) => ({ id: BROWSER_ITEM_PREFIX + browser.id, text: browser.name })),
      ];
      if (browsers.value.length === 0) items.push({ id: "", text: "No other browsers found", enabled: false });
      const chosen = await reported(store, () => popupNativeMenu(rect.left, rect.bottom, items));
      if (chosen.ok && chosen.value?.startsWith(BROWSER_ITEM_PREFIX)) {
        await command(store, "open_in_external_browser", {
          tabId: tab.id,
          browserId: chosen.value.slice(BROWSER_ITEM_PREFIX.length),
        });
      }
    } finally {
      browserMenuBusy = false;
    }
  };

  /** Shows or hides the core's security popover for the page; answers whether it is shown, or null after a failure. */
  const toggleSecurityPopover = async (anchor: PopoverAnchor, info: PageSecurityInfo) => {
    const shown = await command(store, "toggle_page_security_popover", { anchor, info });
    return shown.ok ? shown.value : null;
  };

  return {
    runTabCommand,
    toggleSecurityPopover,
    /** The page's security facts, unreported: the popover may have closed with its page. */
    securityInfo: (tabId: string) => invokeCommand("get_page_security_info", { tabId }),
    /** Draws the open popover again; rejects, unreported, once it has gone. */
    updateSecurityPopover: (anchor: PopoverAnchor, info: PageSecurityInfo) =>
      invokeCommand("update_page_security_popover", { anchor, info }),
    /** Reloads a tab of the sidebar, active or not. */
    reloadTab: (tabId: string) => command(store, "reload", { tabId }),
    findInPage,
    clearFindMark,
    openFindBar: () => set({ findOpen: true }),
    closeFindBar: () => set({ findOpen: false }),
    captureFullPage,
    showCaptureStatus,
    showCaptureProgress: (progress: CaptureProgress | null) => set({ captureProgress: progress }),
    openExternalBrowserMenu,
    toggleDevtools: () => command(store, "toggle_devtools", {}),
  };
});

export const usePageToolActions = () => pageToolActions(useShell());
