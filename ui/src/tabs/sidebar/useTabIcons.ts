// Asks the core for each website tab's icon once per address, shortly after
// the tab finished loading it, and shows the icon as image data (see tabIconSource).
import { useEffect, useRef } from "react";
import { useShell, useShellFields } from "../../store/context";
import { useSidebarActions } from "./sidebarActions";
import { cachedIconCopy, tabIconSource } from "../../ui/tabIconSource";
import type { TabState } from "../../bridge/types";

const ICON_DELAY_MS = 100;
// How long restored tabs' stored icons gather before they show in one change.
const STORED_COPIES_DELAY_MS = 16;

export function useTabIcons(): void {
  const { showTabImage, showTabImages, forgetTabImage, askTabIcon } = useSidebarActions();
  const { store } = useShell();
  const { tabs, inShell, history, bookmarks } = useShellFields("tabs", "inShell", "history", "bookmarks");
  const requested = useRef(new Set<string>());
  // Tabs whose view had no answer yet (a restored tab not shown so far), with the tab as it
  // was then: asked again once that tab changes (shown, loading, titled), not at every change
  // of the tab list (a thousand of them would be asked at each switch).
  const unanswered = useRef(new Map<string, { key: string; tab: TabState }>());
  const timers = useRef(new Map<ReturnType<typeof setTimeout>, string>());
  // Tabs whose icon is known by address only (or not at all, for a restored tab not shown
  // yet: icon ""): tab id to the page address, until the core sends the page's copy with the
  // history or the bookmarks.
  const awaitingCopy = useRef(new Map<string, { url: string; icon: string }>());
  // Tabs already looked at as they are: an unchanged tab keeps its object, and has nothing new.
  const seen = useRef(new WeakSet<TabState>());
  // Stored copies found for restored tabs, waiting to show together.
  const storedCopies = useRef<Record<string, string>>({});
  // The icon address and page each tab's shown image belongs to.
  const shownIcon = useRef(new Map<string, { url: string; icon: string }>());

  useEffect(() => {
    const drop = (tabId: string) => {
      shownIcon.current.delete(tabId);
      forgetTabImage(tabId);
    };
    const show = (tabId: string, url: string, icon: string) => {
      const { history, bookmarks } = store.getState();
      const source = tabIconSource(icon, url, history, bookmarks.nodes);
      if (source) {
        awaitingCopy.current.delete(tabId);
        shownIcon.current.set(tabId, { url, icon });
        showTabImage(tabId, source);
        return;
      }
      // The same icon as the page before (pushState, another page of the site): the image
      // shown is its copy already, and no new copy will be sent for it.
      const shown = shownIcon.current.get(tabId);
      if (shown?.icon === icon) {
        awaitingCopy.current.delete(tabId);
        shownIcon.current.set(tabId, { url, icon });
        return;
      }
      // The icon of the tab's previous page is not this page's.
      awaitingCopy.current.set(tabId, { url, icon });
      drop(tabId);
    };
    // A restored tab not shown yet shows the copy stored for its page until its view can answer;
    // the answers of a restored session's tabs come together, and show in one change.
    const showStoredCopy = (tabId: string, url: string) => {
      const { history, bookmarks } = store.getState();
      const copy = cachedIconCopy(url, history, bookmarks.nodes);
      if (!copy) {
        awaitingCopy.current.set(tabId, { url, icon: "" });
        return;
      }
      if (Object.keys(storedCopies.current).length === 0)
        setTimeout(() => {
          const sources: Record<string, string> = {};
          // A tab shown meanwhile has asked again, for its page's own icon.
          for (const [id, source] of Object.entries(storedCopies.current))
            if (unanswered.current.has(id)) sources[id] = source;
          storedCopies.current = {};
          showTabImages(sources);
        }, STORED_COPIES_DELAY_MS);
      storedCopies.current[tabId] = copy;
    };
    // A page that cannot say its icon (an error page) has none; the previous page's is not its.
    const unknown = (tabId: string, url: string) => {
      const shown = shownIcon.current.get(tabId);
      if (shown && shown.url !== url) drop(tabId);
    };
    if (!inShell) return;
    for (const tab of tabs) {
      if (seen.current.has(tab)) continue;
      seen.current.add(tab);
      const waiting = unanswered.current.get(tab.id);
      if (waiting && waiting.tab !== tab) {
        unanswered.current.delete(tab.id);
        requested.current.delete(waiting.key);
      }
      if (tab.loading || !/^https?:/i.test(tab.url)) continue;
      const key = `${tab.id}:${tab.url}`;
      if (requested.current.has(key)) continue;
      requested.current.add(key);
      const url = tab.url;
      const timer = setTimeout(() => {
        timers.current.delete(timer);
        // A failure is not retried: a page that cannot answer would otherwise be asked again
        // on every change of the tab list. A new address asks afresh.
        askTabIcon(tab.id).then(
          (icon) => {
            if (icon) show(tab.id, url, icon);
            // A website always has an icon address, at least its /favicon.ico: no answer
            // means its view was not showing it yet (a new tab's blank page reports itself
            // as loaded, a restored tab loads when first shown).
            else if (store.getState().tabsById.get(tab.id) === tab) {
              unanswered.current.set(tab.id, { key, tab });
              showStoredCopy(tab.id, url);
            } else requested.current.delete(key); // it changed meanwhile: the next change asks
          },
          () => unknown(tab.id, url),
        );
      }, ICON_DELAY_MS);
      timers.current.set(timer, key);
    }
  }, [tabs, inShell, showTabImage, showTabImages, forgetTabImage, askTabIcon, store]);

  // A copy arrives with the history and the bookmarks the core sends after storing it: only a
  // new history list or tree can hold one, so a change of the tab list (each switch) looks at
  // nothing here, and each waiting tab is found by its id (a thousand restored tabs may wait).
  useEffect(() => {
    const { tabsById } = store.getState();
    for (const [tabId, { url, icon }] of awaitingCopy.current) {
      const tab = tabsById.get(tabId);
      if (!tab || tab.url !== url) {
        awaitingCopy.current.delete(tabId);
        continue;
      }
      const source = icon
        ? tabIconSource(icon, url, history, bookmarks.nodes)
        : cachedIconCopy(url, history, bookmarks.nodes);
      if (!source) continue;
      awaitingCopy.current.delete(tabId);
      if (icon) shownIcon.current.set(tabId, { url, icon });
      showTabImage(tabId, source);
    }
  }, [history, bookmarks, showTabImage, store]);

  useEffect(() => {
    const pending = timers.current;
    const asked = requested;
    return () => {
      // A request that never went out is asked again by the next mount.
      for (const [timer, key] of pending) {
        clearTimeout(timer);
        asked.current.delete(key);
      }
      pending.clear();
    };
  }, []);
}
