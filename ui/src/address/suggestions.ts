// Address suggestions: bookmarks first, then history, matched on title and
// address, one row per address, at most eight. Only web addresses are offered:
// a bookmarked "javascript:" address must never be one Enter or click away.
import type { AddressSuggestionRow, BookmarkNode, HistoryEntry } from "../bridge/types";

export const MAX_SUGGESTIONS = 8;

function* bookmarksInTreeOrder(nodes: readonly BookmarkNode[]): Generator<{ url: string; title: string }> {
  for (const node of nodes) {
    if (node.type === "folder") yield* bookmarksInTreeOrder(node.children ?? []);
    else yield node;
  }
}

export function computeAddressSuggestions(
  text: string,
  bookmarks: readonly BookmarkNode[],
  history: readonly HistoryEntry[],
): AddressSuggestionRow[] {
  const query = text.trim().toLocaleLowerCase();
  if (!query) return [];
  const rows: AddressSuggestionRow[] = [];
  const seen = new Set<string>();
  const offer = (url: string, title: string, source: AddressSuggestionRow["source"]): boolean => {
    // The text first: parsing every address of a large bookmark tree at each key is the slow part.
    if (!url || seen.has(url) || !`${title} ${url}`.toLocaleLowerCase().includes(query)) return true;
    if (!isWebAddress(url)) return true;
    seen.add(url);
    rows.push({ url, title: title || url, source });
    return rows.length < MAX_SUGGESTIONS;
  };
  for (const bookmark of bookmarksInTreeOrder(bookmarks)) {
    if (!offer(bookmark.url, bookmark.title, "Bookmark")) return rows;
  }
  for (const entry of history) {
    if (!offer(entry.url, entry.title, "History")) return rows;
  }
  return rows;
}

/** Whether the text is an http or https address. */
export function isWebAddress(text: string): boolean {
  try {
    const { protocol } = new URL(text);
    return protocol === "http:" || protocol === "https:";
  } catch {
    return false;
  }
}

/** Moves a selection by step through count rows, wrapping at both ends. */
export function wrapIndex(index: number, step: number, count: number): number {
  if (count <= 0) return 0;
  return (((index + step + count) % count) + count) % count;
}

// The addresses of a tree, made once per tree: the star asks at every render of the toolbar.
const addressesOfTree = new WeakMap<readonly BookmarkNode[], Set<string>>();

/** True when the bookmark tree holds a bookmark with exactly this address. */
export function isBookmarked(nodes: readonly BookmarkNode[], url: string): boolean {
  if (!url) return false;
  let addresses = addressesOfTree.get(nodes);
  if (!addresses) {
    addresses = new Set();
    for (const bookmark of bookmarksInTreeOrder(nodes)) addresses.add(bookmark.url);
    addressesOfTree.set(nodes, addresses);
  }
  return addresses.has(url);
}
