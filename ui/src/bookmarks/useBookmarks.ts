// What the rest of the window needs of the bookmarks: saving the tree after
// every change once it is loaded.
import { useEffect, useRef } from "react";
import { KEYS } from "../prefs/preferences";
import { useShell, useShellState } from "../store/context";
import { useBookmarkActions } from "./bookmarkActions";

/**
 * Once loaded, every changed tree goes back whole: to the core in the shell
 * (not a tree the core gave, which it stored already), to local storage
 * outside it. Nothing is written before the load, so a failed load never
 * overwrites the stored bookmarks.
 */
export function useBookmarkPersistence(): void {
  const { store } = useShell();
  const { saveBookmarks } = useBookmarkActions();
  const nodes = useShellState((state) => state.bookmarks.nodes);
  const loaded = useShellState((state) => state.bookmarks.loaded);
  // One save at a time, in the order of the changes: the core saves on a worker, where a
  // later tree must not be overtaken by an earlier one.
  const saving = useRef<Promise<void>>(Promise.resolve());
  useEffect(() => {
    if (!loaded) return;
    const state = store.getState();
    if (state.inShell) {
      if (nodes === state.coreBookmarkNodes) return;
      saving.current = saving.current.then(() => saveBookmarks(nodes));
    } else {
      try {
        localStorage.setItem(KEYS.bookmarks, JSON.stringify(nodes));
      } catch {
        // Storage refused: the tree stays in this window.
      }
    }
  }, [nodes, loaded, store, saveBookmarks]);
}
