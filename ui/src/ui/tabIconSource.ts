// What a tab's icon shows. The interface may load images only from itself and as data
// URLs, so a website's icon address never loads here: a tab shows the copy of its icon
// that the core keeps and sends with the history and the bookmarks.
import type { BookmarkNode, HistoryEntry } from "../bridge/types";

/**
 * Whether `text` is a copy of an icon that the core made: a small PNG it decoded and
 * scaled itself. Nothing else is drawn as an icon, whatever a page or a file gave (an SVG
 * can keep the interface drawing for ever).
 */
export function isIconCopy(text: string | null | undefined): text is string {
  return typeof text === "string" && text.startsWith("data:image/png;base64,");
}
const isImageData = isIconCopy;

// Page address to icon copy, made once per history list and once per bookmark tree, apart: a
// restored session of a thousand tabs looks each one up, and a visit (a new history list) must
// not walk a tree of many thousand bookmarks again.
const copiesByHistory = new WeakMap<readonly HistoryEntry[], Map<string, string>>();
const copiesByBookmarks = new WeakMap<readonly BookmarkNode[], Map<string, string>>();

function historyCopies(history: readonly HistoryEntry[]): Map<string, string> {
  let copies = copiesByHistory.get(history);
  if (copies) return copies;
  copies = new Map();
  // The newest visit first.
  for (const entry of history)
    if (isImageData(entry.favicon) && !copies.has(entry.url)) copies.set(entry.url, entry.favicon);
  copiesByHistory.set(history, copies);
  return copies;
}

function bookmarkCopies(bookmarks: readonly BookmarkNode[]): Map<string, string> {
  let copies = copiesByBookmarks.get(bookmarks);
  if (copies) return copies;
  const found = new Map<string, string>();
  // The bookmarks in their order; a folder's children before its next sibling.
  const walk = (nodes: readonly BookmarkNode[]) => {
    for (const node of nodes) {
      if (node.type === "folder") walk(node.children);
      else if (isImageData(node.favicon) && !found.has(node.url)) found.set(node.url, node.favicon);
    }
  };
  walk(bookmarks);
  copies = found;
  copiesByBookmarks.set(bookmarks, copies);
  return copies;
}

/** The cached copy for `pageUrl` among the history entries (first) and the bookmarks, if any. */
export function cachedIconCopy(
  pageUrl: string,
  history: readonly HistoryEntry[],
  bookmarks: readonly BookmarkNode[],
): string | undefined {
  return historyCopies(history).get(pageUrl) ?? bookmarkCopies(bookmarks).get(pageUrl);
}

/**
 * The image source for a tab whose page declared `icon` (the answer of
 * get_tab_favicon): an icon that is itself image data shows as it is; an icon at an
 * address shows through the cached copy of the page's icon, or not at all yet.
 */
export function tabIconSource(
  icon: string,
  pageUrl: string,
  history: readonly HistoryEntry[],
  bookmarks: readonly BookmarkNode[],
): string | undefined {
  if (!icon) return undefined;
  if (isImageData(icon)) return icon;
  return cachedIconCopy(pageUrl, history, bookmarks);
}
