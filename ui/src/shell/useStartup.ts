// The window's start-up against the core: subscribe to the core's events,
// then ask for what the window shows, in an order the core relies on.
import { useEffect } from "react";
import { invokeCommand, isInShell, listenEvent, type Unlisten } from "../bridge/bridge";
import type { EventMap, EventName } from "../bridge/contract";
import { readLegacyBookmarks } from "../bookmarks/normalize";
import { KEYS, removeStoredKey } from "../prefs/preferences";
import { normalizeShortcutAction } from "../shortcuts/shortcuts";
import type { ShellModel } from "./useShellModel";

type Reactions = { [E in EventName]?: (payload: EventMap[E]) => void };

/** How the window follows each event; subscribed in this order. */
function eventReactions(model: ShellModel): Reactions {
  const actions = () => model.callbacks.current;
  return {
    "browser://tabs-changed": (snapshot) => model.applySnapshot(snapshot),
    "browser://page-pointer-down": () => model.addressInputRef.current?.blur(),
    "browser://open-settings": () => void actions().openSettingsPage(),
    "browser://show-history": () => void actions().openHistoryPage(),
    "browser://show-downloads": () => void actions().openDownloadsPopover(false),
    "browser://show-all-downloads": () => void actions().openAllDownloadsPage(),
    "browser://show-shortcuts": () => void actions().openShortcutsPage(),
    "browser://history-changed": (history) => model.setHistory(history),
    "browser://bookmarks-changed": (nodes) => model.setBookmarks((tree) => ({ ...tree, nodes })),
    "browser://open-url-from-menu": (url) => void actions().openUrlFromMenu(url),
    // Bookmark import and export and history clearing belong to the
    // bookmarks manager and the History page, which subscribe through these.
    "browser://import-bookmarks": () => model.menuRequests.current.importBookmarks?.(),
    "browser://export-bookmarks": () => model.menuRequests.current.exportBookmarks?.(),
    "browser://clear-history-request": () => model.menuRequests.current.clearHistory?.(),
    "browser://downloads-changed": (downloads) => model.setDownloads(downloads),
    "browser://capture-status": (text) => {
      model.setStatusMessage(text);
      if (text !== "Capturing full page…") model.setCaptureProgress(null);
    },
    "browser://capture-progress": (progress) => model.setCaptureProgress(progress),
    "browser://launch-request": (request) => void actions().openLaunchRequest(request),
    "browser://filter-update-progress": (progress) =>
      model.setFilterProgress(progress.phase === "complete" ? null : progress),
    "browser://split-changed": (split) => model.setSplit(split ?? null),
    "browser://split-resize": (percent) => {
      invokeCommand("resize_tab_split", { firstPanePercent: percent }).catch(model.reportError);
    },
    "browser://tab-drag-drop": (drop) => {
      if (drop.target === "new-window") void actions().dropTabIntoNewWindow(drop.tabId);
      else void actions().dropTabIntoSplit(drop.target, drop.tabId, drop.targetTabId);
    },
  };
}

export function useStartup(model: ShellModel): void {
  useEffect(() => {
    let cancelled = false;
    const unlisteners: Unlisten[] = [];
    const subscribe = async <E extends EventName>(name: E, react: (payload: EventMap[E]) => void) => {
      unlisteners.push(await listenEvent(name, (event) => react(event.payload)));
    };

    const start = async () => {
      const inShell = isInShell();
      model.setInShell(inShell);
      if (!inShell) {
        model.setBookmarks((tree) => ({ ...tree, loaded: true }));
        return;
      }
      try {
        for (const [name, react] of Object.entries(eventReactions(model))) {
          if (cancelled) return;
          await subscribe(name as EventName, react as (payload: unknown) => void);
        }
        invokeCommand("get_split_tabs").then((split) => !cancelled && model.setSplit(split), model.reportError);
        invokeCommand("get_filter_settings").then(
          (settings) => !cancelled && model.setFilterSettings(settings),
          model.reportError,
        );
        await subscribe("browser://shortcut", (payload) => {
          const action = normalizeShortcutAction(payload);
          if (action) void model.callbacks.current.runShortcut(action);
        });
      } catch (error) {
        model.reportError(error);
        return;
      }
      if (cancelled) return;

      try {
        const nodes = await invokeCommand("load_bookmarks", { legacyBookmarks: readLegacyBookmarks() });
        if (cancelled) return;
        model.setBookmarks({ nodes, loaded: true });
        removeStoredKey(KEYS.bookmarks);
        model.applySnapshot(await invokeCommand("get_browser_state"));
        const request = await invokeCommand("take_launch_request");
        if (request) await model.callbacks.current.openLaunchRequest(request);
        model.setHistory(await invokeCommand("get_history"));
        model.setDownloads(await invokeCommand("get_downloads"));
      } catch (error) {
        if (!cancelled) model.reportError(error);
      }
    };

    void start().finally(() => {
      if (cancelled) unlisteners.splice(0).forEach((unlisten) => unlisten());
    });
    return () => {
      cancelled = true;
      unlisteners.splice(0).forEach((unlisten) => unlisten());
    };
    // Runs once: everything later is read through the model's latest references.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);
}
