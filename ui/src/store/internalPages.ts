// Internal pages are ordinary core tabs without an address that the
// interface marks as showing one of its own pages.

export type InternalPageKind = "downloads" | "settings" | "shortcuts" | "history";

export const INTERNAL_PAGE_KINDS: readonly InternalPageKind[] = ["downloads", "settings", "shortcuts", "history"];

export interface InternalPageLists {
  historyTabs: string[];
  settingsTabs: string[];
  shortcutsTabs: string[];
  downloadsTabs: string[];
}

/** `title`: the page's heading, and its name in the status line. */
export const INTERNAL_PAGES: Record<
  InternalPageKind,
  { list: keyof InternalPageLists; tabName: string; title: string; reportOpenFirst: boolean }
> = {
  history: { list: "historyTabs", tabName: "history", title: "History", reportOpenFirst: true },
  settings: { list: "settingsTabs", tabName: "Settings", title: "Settings", reportOpenFirst: true },
  shortcuts: {
    list: "shortcutsTabs",
    tabName: "Keyboard Shortcuts",
    title: "Keyboard Shortcuts",
    reportOpenFirst: false,
  },
  downloads: { list: "downloadsTabs", tabName: "Downloads", title: "Downloads", reportOpenFirst: true },
};

/** The internal page a tab shows, in the order the page slot tests them. */
export function internalPageOf(lists: InternalPageLists, tabId: string): InternalPageKind | null {
  if (!tabId) return null;
  if (lists.downloadsTabs.includes(tabId)) return "downloads";
  if (lists.settingsTabs.includes(tabId)) return "settings";
  if (lists.shortcutsTabs.includes(tabId)) return "shortcuts";
  if (lists.historyTabs.includes(tabId)) return "history";
  return null;
}

/** The most recently added page tab that still exists in the window. */
export function latestLiveTab(list: readonly string[], liveIds: ReadonlySet<string>): string | undefined {
  for (let i = list.length - 1; i >= 0; i--) {
    if (liveIds.has(list[i])) return list[i];
  }
  return undefined;
}
