import type { BrowserSnapshot, SnapshotChange, TabState } from "../bridge/types";

/** A snapshot belongs to this window when none of its tabs names another one. */
export function stateBelongsToWindow(tabs: readonly TabState[], label: string): boolean {
  return tabs.every((tab) => tab.windowLabel === "" || tab.windowLabel === label);
}

/**
 * The window's whole snapshot from a change and the tabs it was taken from; null when this
 * window does not hold the snapshot the change starts from (it missed one) or the change
 * names a tab it neither carries nor had.
 */
export function snapshotFromChange(
  tabs: readonly TabState[],
  revision: number | null,
  change: SnapshotChange,
): BrowserSnapshot | null {
  if (revision === null || change.baseRevision !== revision) return null;
  const changed = new Map(change.changedTabs.map((tab) => [tab.id, tab]));
  const held = change.tabIds ? new Map(tabs.map((tab) => [tab.id, tab])) : null;
  const next: TabState[] = [];
  if (held) {
    for (const id of change.tabIds!) {
      const tab = changed.get(id) ?? held.get(id);
      if (!tab) return null;
      next.push(tab);
    }
  } else {
    // Without a new list every changed tab is one the window already shows.
    let used = 0;
    for (const tab of tabs) {
      const fresh = changed.get(tab.id);
      if (fresh) used += 1;
      next.push(fresh ?? tab);
    }
    if (used !== changed.size) return null;
  }
  return { tabs: next, activeTabId: change.activeTabId, revision: change.revision };
}

export function isHttpAddress(url: string): boolean {
  return url.startsWith("http://") || url.startsWith("https://");
}

/** An http or https address that names a host. */
export function hasWebHost(url: string): boolean {
  try {
    const parsed = new URL(url);
    return (parsed.protocol === "http:" || parsed.protocol === "https:") && parsed.hostname !== "";
  } catch {
    return false;
  }
}

export function windowTitle(displayName: string): string {
  return displayName && displayName !== "New Tab" ? `${displayName} — Zuvo` : "Zuvo";
}
