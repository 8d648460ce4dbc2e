// Address suggestions: bookmarks first, then history, matched on title and
// address, one row per address, at most eight. Only web addresses are offered:
// a bookmarked "javascript:" address must never be one Enter or click away.
import type { AddressSuggestionRow, BookmarkNode, HistoryEntry } from "../bridge/types";
import { findBookmarkByUrl } from "../bookmarks/model";

export const MAX_SUGGESTIONS = 8;

type Offered = { url: string; title: string };
type Searchable = Offered & { text: string };

// The locale's lowering goes through the engine's locale library at each call, a few
// microseconds a text: at 200,000 bookmarks every key in the address field took over half a
// second. An ASCII text lowers the same by the plain rules, unless the locale lowers "I" to
// something else (Turkish, Azeri); any other text keeps the locale's rules.
const plainLoweringHolds = "ABCDEFGHIJKLMNOPQRSTUVWXYZ".toLocaleLowerCase() === "abcdefghijklmnopqrstuvwxyz";
const ASCII_ONLY = /^[\x00-\x7f]*$/;
function lowerByLocale(text: string): string {
  return plainLoweringHolds && ASCII_ONLY.test(text) ? text.toLowerCase() : text.toLocaleLowerCase();
}

// The text a query is looked for in: the title, one space and the address, lowered. Kept per
// bookmark or history entry: an edited tree keeps the objects of the bookmarks it left alone.
const searchTexts = new WeakMap<Offered, string>();
function searchable(item: Offered): Searchable {
  let text = searchTexts.get(item);
  if (text === undefined) {
    text = lowerByLocale(`${item.title} ${item.url}`);
    searchTexts.set(item, text);
  }
  return { url: item.url, title: item.title, text };
}

// A tree's bookmarks in tree order (a folder's children where the folder stands), made at
// the first query on that tree; each later key only looks through the list.
const bookmarkLists = new WeakMap<readonly BookmarkNode[], Searchable[]>();
function bookmarksInTreeOrder(nodes: readonly BookmarkNode[]): Searchable[] {
  let list = bookmarkLists.get(nodes);
  if (list) return list;
  const found: Searchable[] = [];
  const walk = (level: readonly BookmarkNode[]) => {
    for (const node of level) {
      if (node.type === "folder") walk(node.children ?? []);
      else found.push(searchable(node));
    }
  };
  walk(nodes);
  list = found;
  bookmarkLists.set(nodes, list);
  return list;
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
  const offer = ({ url, title, text: lowered }: Searchable, source: AddressSuggestionRow["source"]): boolean => {
    // The text first: parsing every address of a large bookmark tree at each key is the slow part.
    if (!url || seen.has(url) || !lowered.includes(query)) return true;
    if (!isWebAddress(url)) return true;
    seen.add(url);
    rows.push({ url, title: title || url, source });
    return rows.length < MAX_SUGGESTIONS;
  };
  for (const bookmark of bookmarksInTreeOrder(bookmarks)) {
    if (!offer(bookmark, "Bookmark")) return rows;
  }
  for (const entry of history) {
    if (!offer(searchable(entry), "History")) return rows;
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

// The last answer for each tree: the star asks at every render of the toolbar, mostly for the
// same page. A walk that stops at the first match takes a few milliseconds at 200,000
// bookmarks, where a set of every address took 60 to 230 ms to make for each new tree (each
// start, each edit).
const lastAnswers = new WeakMap<readonly BookmarkNode[], { url: string; found: boolean }>();

/** True when the bookmark tree holds a bookmark with exactly this address. */
export function isBookmarked(nodes: readonly BookmarkNode[], url: string): boolean {
  if (!url) return false;
  const last = lastAnswers.get(nodes);
  if (last?.url === url) return last.found;
  const found = findBookmarkByUrl(nodes, url) !== null;
  lastAnswers.set(nodes, { url, found });
  return found;
}
