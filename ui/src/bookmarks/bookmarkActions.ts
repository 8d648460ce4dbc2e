// The bookmarks: the tree the panel shows, the star, import and export, and
// the commands that save the tree and open a bookmark elsewhere.
import { chooseFileToOpen, chooseFileToSave } from "../bridge/bridge";
import { KEYS, removeStoredKey } from "../prefs/preferences";
import type { Bookmark, BookmarkNode } from "../bridge/types";
import { command, reported, showFailure } from "../store/commands";
import { perWindow, useShell } from "../store/context";
import { windowCalls } from "../store/door";
import { activeTabOf } from "../store/store";
import { cachedIconCopy } from "../ui/tabIconSource";
import { bookmarksReducer, findBookmarkByUrl, type BookmarksAction } from "./model";
import { readLegacyBookmarks } from "./normalize";

const NETSCAPE_BOOKMARKS = "Netscape Bookmarks";

export const bookmarkActions = perWindow((shell) => {
  const { store } = shell;
  const get = store.getState;
  const set = store.setState;

  /** Changes the bookmark panel's state; a refused change is shown. */
  const dispatchBookmarks = (action: BookmarksAction) => {
    try {
      const current = get().bookmarks;
      const next = bookmarksReducer(current, action);
      if (next !== current) set({ bookmarks: next });
    } catch (error) {
      showFailure(store, error);
    }
  };

  /** The tree the core announced: it stored it already, so it is not sent back. */
  const acceptCoreBookmarks = (nodes: BookmarkNode[]) => {
    dispatchBookmarks({ type: "replaced", nodes });
    set({ coreBookmarkNodes: get().bookmarks.nodes });
  };

  /**
   * Start-up: the core's tree, after it took over the bookmarks an older version kept in local
   * storage (removed once it answered). A failure is shown unless `showIf` says no.
   */
  const loadBookmarks = async (showIf: () => boolean) => {
    const nodes = await command(store, "load_bookmarks", { legacyBookmarks: readLegacyBookmarks() }, showIf);
    if (!nodes.ok || !showIf()) return false;
    dispatchBookmarks({ type: "loaded", nodes: nodes.value });
    // The core stored what it answered (the older version's bookmarks merged in): sending it
    // back would only make the core read and compare the whole tree again.
    set({ coreBookmarkNodes: get().bookmarks.nodes });
    removeStoredKey(KEYS.bookmarks);
    return true;
  };

  const importBookmarks = async () => {
    const path = await reported(store, () =>
      chooseFileToOpen([{ name: NETSCAPE_BOOKMARKS, extensions: ["html", "htm"] }]),
    );
    if (!path.ok || !path.value) return;
    const nodes = await command(store, "import_bookmarks_html", { path: path.value });
    if (!nodes.ok) return;
    // Stored by the core as answered.
    acceptCoreBookmarks(nodes.value);
    windowCalls(shell).showStatus("Bookmarks imported.");
  };

  const exportBookmarks = async () => {
    const path = await reported(store, () =>
      chooseFileToSave("bookmarks.html", [{ name: NETSCAPE_BOOKMARKS, extensions: ["html"] }]),
    );
    if (!path.ok || !path.value) return;
    const done = await command(store, "export_bookmarks_html", { path: path.value });
    if (done.ok) windowCalls(shell).showStatus("Bookmarks exported.");
  };

  /** Settings' "Manage bookmarks": the settings tab closes and the sidebar shows the bookmarks. */
  const manageBookmarks = async () => {
    await windowCalls(shell).closeActiveTab();
    windowCalls(shell).revealPanel("bookmarks");
  };

  /** The toolbar's star: adds the active page at the top of the tree, once. */
  const bookmarkActivePage = () => {
    const state = get();
    const tab = activeTabOf(state);
    if (!tab?.url) return;
    if (findBookmarkByUrl(state.bookmarks.nodes, tab.url)) {
      windowCalls(shell).showStatus("This page is already bookmarked.");
      return;
    }
    const favicon = state.tabImages[tab.id] ?? cachedIconCopy(tab.url, state.history, state.bookmarks.nodes);
    const bookmark: Bookmark = {
      id: crypto.randomUUID(),
      type: "bookmark",
      title: tab.title || tab.url,
      url: tab.url,
      ...(favicon ? { favicon } : {}),
    };
    set((now) => ({
      bookmarks: bookmarksReducer(now.bookmarks, { type: "added", node: bookmark }),
      statusMessage: "Bookmark added.",
    }));
    if (!favicon) takeIconWhenShown(tab.id, tab.url, bookmark.id);
  };

  /** A page starred before its tab showed an icon (right after its load) takes the icon when it comes. */
  const takeIconWhenShown = (tabId: string, url: string, bookmarkId: string) => {
    const stop = store.subscribe((now) => {
      if (now.tabsById.get(tabId)?.url !== url) return stop();
      const favicon = now.tabImages[tabId];
      if (!favicon) return;
      stop();
      dispatchBookmarks({ type: "iconFound", id: bookmarkId, favicon });
    });
  };

  return {
    dispatchBookmarks,
    acceptCoreBookmarks,
    loadBookmarks,
    importBookmarks,
    exportBookmarks,
    manageBookmarks,
    bookmarkActivePage,
    /** The manager's word about its form: a refusal, or "" once the form is done. */
    showFormStatus: (message: string) => windowCalls(shell).showStatus(message),
    /** Saves the whole tree in the core; a failure is shown. */
    saveBookmarks: async (nodes: BookmarkNode[]) => {
      await command(store, "save_bookmarks", { bookmarks: nodes });
    },
    openLinkInNewTab: (url: string) => command(store, "open_link_in_new_tab", { url }),
    openLinkInNewWindow: (url: string) => command(store, "open_link_in_new_window", { url }),
  };
});

export const useBookmarkActions = () => bookmarkActions(useShell());
