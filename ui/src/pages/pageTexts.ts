// Texts of the internal pages that depend on the window's state. Kept apart
// from the components so every case reads as a table in the tests.
import type { FilterSettingsView, FilterUpdateProgress, HistoryEntry, DownloadEntry, TabState } from "../bridge/types";

export const APP_VERSION = "0.1.4";

/** The host of an http or https address, without port; "" for anything else. */
export function webHostOf(url: string): string {
  try {
    const parsed = new URL(url);
    return parsed.protocol === "http:" || parsed.protocol === "https:" ? parsed.hostname : "";
  } catch {
    return "";
  }
}

/**
 * The site the filter exception applies to: the active website, or, while
 * Settings is the active tab, the website it was opened from if that tab lives.
 */
export function filterSiteDomain(
  tabs: readonly TabState[],
  activeTabId: string,
  settingsActive: boolean,
  settingsOriginTabId: string,
): string {
  const active = tabs.find((tab) => tab.id === activeTabId);
  const own = active ? webHostOf(active.url) : "";
  if (own || !settingsActive) return own;
  const origin = tabs.find((tab) => tab.id === settingsOriginTabId);
  return origin ? webHostOf(origin.url) : "";
}

export interface FilterView {
  enabled: boolean;
  updatedAt: number | null;
  acceptedRules: number;
  exceptions: string[];
}

/** The fields the page reads from the core's filter state. */
export function readFilterView(view: FilterSettingsView | null): FilterView | null {
  if (!view) return null;
  return {
    enabled: view.enabled === true,
    updatedAt: typeof view.updatedAt === "number" ? view.updatedAt : null,
    acceptedRules: typeof view.acceptedRules === "number" ? view.acceptedRules : 0,
    exceptions: Array.isArray(view.exceptions)
      ? view.exceptions.filter((item): item is string => typeof item === "string")
      : [],
  };
}

export function localDateTime(seconds: number): string {
  return new Date(seconds * 1000).toLocaleString();
}

export function filteringExplanation(view: FilterView | null): string {
  if (!view || !view.enabled) return "Ad and tracker blocking is disabled.";
  return view.updatedAt !== null
    ? "EasyList based blocking is active for new and reloaded pages."
    : "The built-in starter rules are active until EasyList is updated.";
}

export function filterListExplanation(view: FilterView | null): string {
  if (!view) return "Loading filter status…";
  const rules = view.acceptedRules.toLocaleString();
  return view.updatedAt !== null
    ? `${rules} supported rules · Updated ${localDateTime(view.updatedAt)}`
    : `${rules} supported rules · Using the built-in starter set`;
}

/** The text ended as a sentence, so that another can follow it. */
export function asSentence(text: string): string {
  return /[.…!?]$/.test(text) ? text : `${text}.`;
}

/** Percent of a download whose size is known, else null. */
export function progressPercent(progress: FilterUpdateProgress | null): number | null {
  if (!progress || progress.totalBytes === null || progress.totalBytes === 0) return null;
  return Math.min(100, Math.floor((progress.receivedBytes * 100) / progress.totalBytes));
}

export function filterProgressText(progress: FilterUpdateProgress | null): string {
  if (progress?.phase === "compiling") return "Compiling rules…";
  const percent = progressPercent(progress);
  return percent === null ? "Connecting to EasyList…" : `Downloading EasyList… ${percent}%`;
}

export function siteExplanation(domain: string): string {
  return domain
    ? `Allow requests on ${domain} by disabling filtering for this site.`
    : "Open a website to manage its filter exception.";
}

/** History entries whose title and address contain the trimmed search, any case. */
export function filterHistory(entries: readonly HistoryEntry[], search: string): HistoryEntry[] {
  const needle = search.trim().toLowerCase();
  return entries.filter((entry) => `${entry.title} ${entry.url}`.toLowerCase().includes(needle));
}

export function downloadStatusText(entry: DownloadEntry): string {
  if (entry.status === "completed") return "Complete";
  if (entry.status === "failed") return "Failed";
  return `Downloading · ${entry.bytesReceived.toLocaleString()} bytes`;
}
