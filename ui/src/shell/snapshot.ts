import type { TabState } from "../bridge/types";

/** A snapshot belongs to this window when none of its tabs names another one. */
export function stateBelongsToWindow(tabs: readonly TabState[], label: string): boolean {
  return tabs.every((tab) => tab.windowLabel === "" || tab.windowLabel === label);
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
