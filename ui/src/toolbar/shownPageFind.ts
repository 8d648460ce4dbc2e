// Find in the interface's own page, the one a tab without an address shows (the start page,
// Settings, History…): behind it there is no website for the core to search, only a page view
// the user does not see. Matches are counted as the core counts them in a website (each text
// node on its own, letters in any case) and the one moved to is marked in the same colour.

const MARK = "zuvo-find-match";
const HIDDEN = 'script,style,noscript,template,[hidden],[aria-hidden="true"]';

/** Where `query` occurs in the text shown under `root`, in document order. */
export function shownMatches(root: Element, query: string): Range[] {
  const needle = query.toLocaleLowerCase();
  const ranges: Range[] = [];
  if (!needle) return ranges;
  const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    const parent = node.parentElement;
    if (!parent || parent.closest(HIDDEN)) continue;
    const text = (node.nodeValue ?? "").toLocaleLowerCase();
    for (let at = text.indexOf(needle); at !== -1; at = text.indexOf(needle, at + needle.length)) {
      const range = document.createRange();
      range.setStart(node, at);
      range.setEnd(node, at + needle.length);
      ranges.push(range);
    }
  }
  return ranges;
}

function marks(): HighlightRegistry | null {
  return typeof Highlight === "function" && typeof CSS !== "undefined" && CSS.highlights ? CSS.highlights : null;
}

const SELECT_PROPERTIES = ["user-select", "-webkit-user-select"];

/**
 * The engine paints a mark only over text that can be selected, and the window's own text
 * cannot: the element holding the match lets its text be selected while it is marked, and
 * gets its own style back afterwards.
 */
function selectableWhileMarked(element: HTMLElement | null) {
  if (!element) return () => {};
  const before = SELECT_PROPERTIES.map((name) => element.style.getPropertyValue(name));
  for (const name of SELECT_PROPERTIES) element.style.setProperty(name, "text");
  return () =>
    SELECT_PROPERTIES.forEach((name, i) => {
      if (before[i]) element.style.setProperty(name, before[i]);
      else element.style.removeProperty(name);
    });
}

/** One window's find in its shown page: the match it moved to, for the next step. */
export function createShownPageFind() {
  let query = "";
  let at = -1;
  let restoreSelect = () => {};

  const unmark = () => {
    restoreSelect();
    restoreSelect = () => {};
  };

  const clear = () => {
    query = "";
    at = -1;
    unmark();
    // Emptied rather than taken out, as in a website: the engine redraws what leaves a mark.
    marks()?.get(MARK)?.clear();
  };

  /** Moves to the next match (the first for a new query), marks it and answers how many there are. */
  const find = (root: Element, text: string, backwards: boolean): number => {
    const ranges = shownMatches(root, text);
    if (ranges.length === 0) {
      clear();
      return 0;
    }
    if (text !== query || at < 0) at = backwards ? ranges.length - 1 : 0;
    else at = (at + (backwards ? ranges.length - 1 : 1)) % ranges.length;
    query = text;
    const range = ranges[at];
    const registry = marks();
    unmark();
    if (registry) {
      restoreSelect = selectableWhileMarked(range.startContainer.parentElement);
      registry.set(MARK, new Highlight(range));
    }
    range.startContainer.parentElement?.scrollIntoView?.({ block: "nearest" });
    return ranges.length;
  };

  return { find, clear };
}
