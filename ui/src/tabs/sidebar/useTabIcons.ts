// Asks the core for each website tab's icon once per address, shortly after
// the tab finished loading it, and shows the icon as image data (see tabIconSource).
import { useEffect, useRef } from "react";
import { invokeCommand } from "../../bridge/bridge";
import { useActions, useShell, useShellFields } from "../../shell/context";
import { tabIconSource } from "./tabIconSource";

const ICON_DELAY_MS = 100;

export function useTabIcons(): void {
  const { update } = useActions();
  const { store } = useShell();
  const { tabs, inShell, history, bookmarks } = useShellFields("tabs", "inShell", "history", "bookmarks");
  const requested = useRef(new Set<string>());
  // Tabs whose view had no answer yet (a restored tab not shown so far): asked again once
  // their next load ends, not on every change of the tab list (a thousand of them would be
  // asked at each switch).
  const unanswered = useRef(new Map<string, string>());
  // Tabs seen loading since their icon was last asked for.
  const loadedSinceAsked = useRef(new Set<string>());
  const timers = useRef(new Map<ReturnType<typeof setTimeout>, string>());
  // Tabs whose icon is known by address only: tab id to the page address, until the
  // core sends the page's copy with the history or the bookmarks.
  const awaitingCopy = useRef(new Map<string, { url: string; icon: string }>());

  useEffect(() => {
    const show = (tabId: string, url: string, icon: string) => {
      const { history, bookmarks } = store.getState();
      const source = tabIconSource(icon, url, history, bookmarks.nodes);
      if (source) {
        awaitingCopy.current.delete(tabId);
        update("tabImages", (images) => ({ ...images, [tabId]: source }));
        return;
      }
      // The icon of the tab's previous page is not this page's.
      awaitingCopy.current.set(tabId, { url, icon });
      update("tabImages", (images) => {
        const { [tabId]: _previous, ...rest } = images;
        return rest;
      });
    };
    if (!inShell) return;
    for (const tab of tabs) {
      if (tab.loading) {
        loadedSinceAsked.current.add(tab.id);
        const key = unanswered.current.get(tab.id);
        if (key !== undefined) {
          unanswered.current.delete(tab.id);
          requested.current.delete(key);
        }
        continue;
      }
      if (!/^https?:/i.test(tab.url)) continue;
      const key = `${tab.id}:${tab.url}`;
      if (requested.current.has(key)) continue;
      requested.current.add(key);
      const url = tab.url;
      const timer = setTimeout(() => {
        timers.current.delete(timer);
        loadedSinceAsked.current.delete(tab.id);
        // A failure is not retried: a page that cannot answer would otherwise be asked again
        // on every change of the tab list. A new address asks afresh.
        invokeCommand("get_tab_favicon", { tabId: tab.id }).then(
          (icon) => {
            if (icon) show(tab.id, url, icon);
            // A website always has an icon address, at least its /favicon.ico: no answer
            // means its view was not showing it yet (a new tab's blank page reports itself
            // as loaded, a restored tab loads when first shown). Its next load asks again.
            else if (loadedSinceAsked.current.has(tab.id)) requested.current.delete(key);
            else unanswered.current.set(tab.id, key);
          },
          () => undefined,
        );
      }, ICON_DELAY_MS);
      timers.current.set(timer, key);
    }
  }, [tabs, inShell, update, store]);

  // A copy arrives with the history and the bookmarks the core sends after storing it.
  useEffect(() => {
    for (const [tabId, { url, icon }] of awaitingCopy.current) {
      const tab = tabs.find((candidate) => candidate.id === tabId);
      if (!tab || tab.url !== url) {
        awaitingCopy.current.delete(tabId);
        continue;
      }
      const source = tabIconSource(icon, url, history, bookmarks.nodes);
      if (!source) continue;
      awaitingCopy.current.delete(tabId);
      update("tabImages", (images) => ({ ...images, [tabId]: source }));
    }
  }, [tabs, history, bookmarks, update]);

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
