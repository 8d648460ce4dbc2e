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

// Right-to-left letters and every direction mark, embedding, override and isolate.
const BIDI =
  /[\u0590-\u08ff\u200e\u200f\u202a-\u202e\u2066-\u2069\ufb1d-\ufdff\ufe70-\ufeff\u{10800}-\u{10fff}\u{1e800}-\u{1efff}]/u;

/**
 * The window's title. A name with right-to-left text or direction controls in it is isolated,
 * as the interface shows it, so that it never turns the browser's own " — Zuvo" around; its
 * own isolate marks are dropped first, as one could end the isolate early.
 */
export function windowTitle(displayName: string): string {
  if (!displayName || displayName === "New Tab") return "Zuvo";
  if (!BIDI.test(displayName)) return `${displayName} — Zuvo`;
  return `\u2068${displayName.replace(/[\u2066-\u2069]/g, "")}\u2069 — Zuvo`;
}
