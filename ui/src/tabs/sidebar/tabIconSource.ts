// What a tab's icon shows. The interface may load images only from itself and as data
// URLs, so a website's icon address never loads here: a tab shows the copy of its icon
// that the core keeps and sends with the history and the bookmarks.
import type { BookmarkNode, HistoryEntry } from "../../bridge/types";

/**
 * Whether `text` is a copy of an icon that the core made: a small PNG it decoded and
 * scaled itself. Nothing else is drawn as an icon, whatever a page or a file gave (an SVG
 * can keep the interface drawing for ever).
 */
export function isIconCopy(text: string | null | undefined): text is string {
  return typeof text === "string" && text.startsWith("data:image/png;base64,");
}
const isImageData = isIconCopy;

/** The cached copy for `pageUrl` among the history entries and the bookmarks, if any. */
export function cachedIconCopy(
  pageUrl: string,
  history: readonly HistoryEntry[],
  bookmarks: readonly BookmarkNode[],
): string | undefined {
  const visit = history.find((entry) => entry.url === pageUrl && isImageData(entry.favicon));
  if (visit) return visit.favicon as string;
  const inTree = (nodes: readonly BookmarkNode[]): string | undefined => {
    for (const node of nodes) {
      if (node.type === "folder") {
        const found = inTree(node.children);
        if (found) return found;
      } else if (node.url === pageUrl && isImageData(node.favicon)) return node.favicon;
    }
    return undefined;
  };
  return inTree(bookmarks);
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
