// What the rest of the window needs of the bookmarks: saving the tree after
// every change once it is loaded, and the toolbar's star.
import { useEffect, useRef } from "react";
import { invokeCommand } from "../bridge/bridge";
import type { Bookmark, BookmarkNode } from "../bridge/types";
import { KEYS } from "../prefs/preferences";
import { bookmarksReducer } from "./model";
import { useShell, useShellState } from "../store/context";
import { activeTabOf, type ShellStore } from "../store/store";

export function findBookmarkByUrl(nodes: readonly BookmarkNode[], url: string): Bookmark | null {
  for (const node of nodes) {
    if (node.type === "bookmark") {
      if (node.url === url) return node;
    } else {
      const found = findBookmarkByUrl(node.children, url);
      if (found) return found;
    }
  }
  return null;
}

/**
 * Once loaded, every tree (the loaded one included) goes back whole: to the
 * core in the shell, to local storage outside it. Nothing is written before
 * the load, so a failed load never overwrites the stored bookmarks.
 */
export function useBookmarkPersistence(): void {
  const { store, actions } = useShell();
  const nodes = useShellState((state) => state.bookmarks.nodes);
  const loaded = useShellState((state) => state.bookmarks.loaded);
  const { reportError } = actions;
  // One save at a time, in the order of the changes: the core saves on a worker, where a
  // later tree must not be overtaken by an earlier one.
  const saving = useRef<Promise<void>>(Promise.resolve());
  useEffect(() => {
    if (!loaded) return;
    const state = store.getState();
    if (state.inShell) {
      if (nodes === state.coreBookmarkNodes) return;
      saving.current = saving.current.then(() =>
        invokeCommand("save_bookmarks", { bookmarks: nodes }).then(() => undefined, reportError),
      );
    } else {
      try {
        localStorage.setItem(KEYS.bookmarks, JSON.stringify(nodes));
      } catch {
        // Storage refused: the tree stays in this window.
      }
    }
  }, [nodes, loaded, store, reportError]);
}

/** The toolbar's star: adds the active page at the top of the tree, once. */
export function bookmarkActivePage(store: ShellStore): void {
  const state = store.getState();
  const tab = activeTabOf(state);
  if (!tab?.url) return;
  if (findBookmarkByUrl(state.bookmarks.nodes, tab.url)) {
    store.setState({ statusMessage: "This page is already bookmarked." });
    return;
  }
  const favicon = state.tabImages[tab.id];
  const bookmark: Bookmark = {
    id: crypto.randomUUID(),
    type: "bookmark",
    title: tab.title || tab.url,
    url: tab.url,
    ...(favicon ? { favicon } : {}),
  };
  store.setState((now) => ({
    bookmarks: bookmarksReducer(now.bookmarks, { type: "added", node: bookmark }),
    statusMessage: "Bookmark added.",
  }));
}
