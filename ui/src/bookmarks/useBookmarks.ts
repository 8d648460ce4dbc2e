// What the rest of the window needs of the bookmarks: saving the tree after
// every change once it is loaded, and the toolbar's star.
import { useEffect, useRef } from "react";
import { invokeCommand } from "../bridge/bridge";
import type { Bookmark, BookmarkNode } from "../bridge/types";
import { KEYS } from "../prefs/preferences";
import type { ShellModel } from "../shell/useShellModel";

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
export function useBookmarkPersistence(model: ShellModel): void {
  const { bookmarks, inShell, reportError } = model;
  const inShellRef = useRef(inShell);
  inShellRef.current = inShell;
  useEffect(() => {
    if (!bookmarks.loaded) return;
    if (inShellRef.current) {
      invokeCommand("save_bookmarks", { bookmarks: bookmarks.nodes }).catch(reportError);
    } else {
      try {
        localStorage.setItem(KEYS.bookmarks, JSON.stringify(bookmarks.nodes));
      } catch {
        // Storage refused: the tree stays in this window.
      }
    }
  }, [bookmarks, reportError]);
}

export function bookmarkActivePage(model: ShellModel): void {
  const tab = model.activeTab;
  if (!tab?.url) return;
  if (findBookmarkByUrl(model.bookmarks.nodes, tab.url)) {
    model.setStatusMessage("This page is already bookmarked.");
    return;
  }
  const favicon = model.tabImages[tab.id];
  const bookmark: Bookmark = {
    id: crypto.randomUUID(),
    type: "bookmark",
    title: tab.title || tab.url,
    url: tab.url,
    description: "",
    ...(favicon ? { favicon } : {}),
  };
  model.setBookmarks((tree) => ({ ...tree, nodes: [bookmark, ...tree.nodes] }));
  model.setStatusMessage("Bookmark added.");
}
