// The window's start-up against the core: subscribe to the core's events,
// then ask for what the window shows, in an order the core relies on.
import { useLayoutEffect } from "react";
import { listenEvent, type Unlisten } from "../bridge/bridge";
import type { EventMap, EventName } from "../bridge/contract";
import { actionForMenuPayload, execute, menuEventActions } from "../actions/registry";
import { addressActions } from "../address/addressActions";
import { bookmarkActions } from "../bookmarks/bookmarkActions";
import { historyActions } from "../pages/historyActions";
import { settingsActions } from "../pages/settingsActions";
import { reported } from "../store/commands";
import type { Shell } from "../store/context";
import { useShell } from "../store/context";
import { noteShellPresence } from "../store/store";
import { splitActions } from "../tabs/splitActions";
import { tabActions } from "../tabs/tabActions";
import { downloadActions } from "../toolbar/downloadActions";
import { pageToolActions } from "../toolbar/pageToolActions";

type Reactions = { [E in EventName]?: (payload: EventMap[E]) => void };

/** How the window follows each event; subscribed in this order. */
function eventReactions(shell: Shell): Reactions {
  const tabs = tabActions(shell);
  const split = splitActions(shell);
  const pageTools = pageToolActions(shell);
  return {
    "browser://tabs-changed": (report) => void tabs.applyChange(report),
    "browser://page-pointer-down": () => addressActions(shell).leaveAddressField(),
    "browser://address-suggestion-chosen": (url) => addressActions(shell).suggestionChosen(url),
    // The application menu's requests for actions of the list.
    ...Object.fromEntries(menuEventActions().map(([event, name]) => [event, () => void execute(shell, name, "menu")])),
    "browser://history-changed": (history) => historyActions(shell).showHistory(history),
    // The core stored this tree already; sending it back would echo it between windows.
    "browser://bookmarks-changed": (nodes) => bookmarkActions(shell).acceptCoreBookmarks(nodes),
    "browser://open-url-from-menu": (url) => void tabs.openUrlFromMenu(url),
    "browser://downloads-changed": (downloads) => downloadActions(shell).showDownloads(downloads),
    "browser://capture-status": (text) => pageTools.showCaptureStatus(text),
    "browser://capture-progress": (progress) => pageTools.showCaptureProgress(progress),
    "browser://launch-request": (request) => void tabs.openLaunchRequest(request),
    "browser://filter-update-progress": (progress) => settingsActions(shell).showFilterProgress(progress),
    "browser://split-changed": (layout) => split.showSplit(layout ?? null),
    "browser://split-resize": (percent) => split.resizeSplit(percent),
    "browser://tab-drag-drop": (drop) => {
      if (drop.target === "new-window") void split.dropTabIntoNewWindow(drop.tabId);
      else void split.dropTabIntoSplit(drop.target, drop.tabId, drop.targetTabId);
    },
  };
}

export function useStartup(): void {
  const shell = useShell();
  // Run as the first render is committed, before the window draws it: the calls to the core
  // go out while the engine lays out and paints that first frame, instead of after it.
  useLayoutEffect(() => {
    const { store } = shell;
    const tabs = tabActions(shell);
    const bookmarks = bookmarkActions(shell);
    let cancelled = false;
    const unlisteners: Unlisten[] = [];
    const subscribe = async <E extends EventName>(name: E, react: (payload: EventMap[E]) => void) => {
      unlisteners.push(await listenEvent(name, (event) => react(event.payload)));
    };

    const start = async () => {
      if (!noteShellPresence(store)) {
        bookmarks.dispatchBookmarks({ type: "loaded" });
        return;
      }
      const live = () => !cancelled;
      const subscribed = await reported(store, async () => {
        for (const [name, react] of Object.entries(eventReactions(shell))) {
          if (cancelled) return false;
          await subscribe(name as EventName, react as (payload: unknown) => void);
        }
        void splitActions(shell).loadSplit(live);
        void settingsActions(shell).loadFilterSettings(live);
        await subscribe("browser://shortcut", (payload) => {
          const action = actionForMenuPayload(payload);
          if (action) void execute(shell, action, "menu");
        });
        return true;
      });
      if (!subscribed.ok || !subscribed.value || cancelled) return;

      // One sequence, in the order the core relies on: a failure stops it, shown unless the window went.
      if (!(await bookmarks.loadBookmarks(live))) return;
      const snapshot = await tabs.loadSnapshot(live);
      if (!snapshot) return;
      if (!snapshot.tabs.find((tab) => tab.id === snapshot.activeTabId)?.url) {
        // A first start shows the start page: the typing goes to its address field, once
        // the snapshot is drawn.
        await new Promise((resolve) => setTimeout(resolve, 0));
        if (cancelled) return;
        addressActions(shell).focusAddressField();
      }
      // Keys typed at the window meanwhile come to the field just focused.
      if (!(await tabs.takeLaunchRequest(live))) return;
      if (!(await historyActions(shell).loadHistory(live))) return;
      await downloadActions(shell).loadDownloads(live);
    };

    void start().finally(() => {
      if (cancelled) unlisteners.splice(0).forEach((unlisten) => unlisten());
    });
    return () => {
      cancelled = true;
      unlisteners.splice(0).forEach((unlisten) => unlisten());
    };
  }, [shell]);
}
