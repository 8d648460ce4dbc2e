// The window's start-up against the core: subscribe to the core's events,
// then ask for what the window shows, in an order the core relies on.
import { useEffect } from "react";
import { invokeCommand, isInShell, isNativeMode, listenEvent, type Unlisten } from "../bridge/bridge";
import type { EventMap, EventName } from "../bridge/contract";
import { readLegacyBookmarks } from "../bookmarks/normalize";
import { KEYS, removeStoredKey } from "../prefs/preferences";
import { actionForMenuPayload, execute, menuEventActions } from "../actions/registry";
import type { Shell } from "../store/context";
import { useShell } from "../store/context";

type Reactions = { [E in EventName]?: (payload: EventMap[E]) => void };

/** How the window follows each event; subscribed in this order. */
function eventReactions(shell: Shell): Reactions {
  const { store, actions, addressInput } = shell;
  const set = store.setState;
  return {
    "browser://tabs-changed": (snapshot) => actions.applySnapshot(snapshot),
    "browser://page-pointer-down": () => addressInput.current?.blur(),
    // The application menu's requests for actions of the list.
    ...Object.fromEntries(menuEventActions().map(([event, name]) => [event, () => void execute(shell, name, "menu")])),
    "browser://history-changed": (history) => set({ history }),
    // The core stored this tree already; sending it back would echo it between windows.
    "browser://bookmarks-changed": (nodes) => {
      actions.dispatchBookmarks({ type: "replaced", nodes });
      set({ coreBookmarkNodes: store.getState().bookmarks.nodes });
    },
    "browser://open-url-from-menu": (url) => void actions.openUrlFromMenu(url),
    "browser://downloads-changed": (downloads) => set({ downloads }),
    "browser://capture-status": (text) => {
      set({ statusMessage: text });
      if (text !== "Capturing full page…") set({ captureProgress: null });
    },
    "browser://capture-progress": (progress) => set({ captureProgress: progress }),
    "browser://launch-request": (request) => void actions.openLaunchRequest(request),
    "browser://filter-update-progress": (progress) =>
      set({ filterProgress: progress.phase === "complete" ? null : progress }),
    "browser://split-changed": (split) => set({ split: split ?? null }),
    "browser://split-resize": (percent) => {
      invokeCommand("resize_tab_split", { firstPanePercent: percent }).catch(actions.reportError);
    },
    "browser://tab-drag-drop": (drop) => {
      if (drop.target === "new-window") void actions.dropTabIntoNewWindow(drop.tabId);
      else void actions.dropTabIntoSplit(drop.target, drop.tabId, drop.targetTabId);
    },
  };
}

export function useStartup(): void {
  const shell = useShell();
  useEffect(() => {
    const { store, actions } = shell;
    const set = store.setState;
    let cancelled = false;
    const unlisteners: Unlisten[] = [];
    const subscribe = async <E extends EventName>(name: E, react: (payload: EventMap[E]) => void) => {
      unlisteners.push(await listenEvent(name, (event) => react(event.payload)));
    };

    const start = async () => {
      const inShell = isInShell();
      set({ inShell, nativeMode: inShell && isNativeMode() });
      if (!inShell) {
        actions.dispatchBookmarks({ type: "loaded" });
        return;
      }
      try {
        for (const [name, react] of Object.entries(eventReactions(shell))) {
          if (cancelled) return;
          await subscribe(name as EventName, react as (payload: unknown) => void);
        }
        invokeCommand("get_split_tabs").then((split) => !cancelled && set({ split }), actions.reportError);
        invokeCommand("get_filter_settings").then(
          (filterSettings) => !cancelled && set({ filterSettings }),
          actions.reportError,
        );
        await subscribe("browser://shortcut", (payload) => {
          const action = actionForMenuPayload(payload);
          if (action) void execute(shell, action, "menu");
        });
      } catch (error) {
        actions.reportError(error);
        return;
      }
      if (cancelled) return;

      try {
        const nodes = await invokeCommand("load_bookmarks", { legacyBookmarks: readLegacyBookmarks() });
        if (cancelled) return;
        actions.dispatchBookmarks({ type: "loaded", nodes });
        removeStoredKey(KEYS.bookmarks);
        const snapshot = await invokeCommand("get_browser_state");
        actions.applySnapshot(snapshot);
        if (!snapshot.tabs.find((tab) => tab.id === snapshot.activeTabId)?.url) {
          // A first start shows the start page: the typing goes to its address field, once
          // the snapshot is drawn.
          await new Promise((resolve) => setTimeout(resolve, 0));
          if (cancelled) return;
          actions.focusAddressField();
        }
        // Start-up has opened the launch address already; asking lets the launches held
        // since then come through as events. It also tells the core the window is ready:
        // keys typed at the window meanwhile come to the field just focused.
        await invokeCommand("take_launch_request");
        set({ history: await invokeCommand("get_history") });
        set({ downloads: await invokeCommand("get_downloads") });
      } catch (error) {
        if (!cancelled) actions.reportError(error);
      }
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
