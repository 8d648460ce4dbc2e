// The interface's preferences in the web view's local storage: one typed
// table of keys with their parsers and serialisers, so every stored value has
// exactly one reader and one writer.
import { useEffect, useState, type Dispatch, type SetStateAction } from "react";
import type { TabPosition } from "../bridge/types";
import type { TabTreeNode } from "../tabs/model/tabTree";
import { mergeStringList, mergeStringMap, mergeTabTree } from "../tabs/model/windowShare";

export type SidebarSide = "left" | "right";
export type ThemePreference = "system" | "light" | "dark";

/**
 * The stored tab tree. Its model (normalising, reconciling) lives with the
 * tab sidebar; here it is kept as whatever that model accepts.
 */
export type StoredTabTree = unknown[];

export const SIDEBAR_MIN_WIDTH = 176;
export const SIDEBAR_MAX_WIDTH = 360;
export const SIDEBAR_DEFAULT_WIDTH = 240;

type Raw = string | null;

function readRaw(key: string): Raw {
  try {
    return window.localStorage.getItem(key);
  } catch {
    return null;
  }
}

function parseJson(raw: Raw, absent: string): unknown {
  try {
    return JSON.parse(raw ?? absent);
  } catch {
    return undefined;
  }
}

export function parseSidebarWidth(raw: Raw): number {
  if (raw === null) return SIDEBAR_DEFAULT_WIDTH;
  const value = Number(raw);
  return Number.isFinite(value) && value >= SIDEBAR_MIN_WIDTH && value <= SIDEBAR_MAX_WIDTH
    ? value
    : SIDEBAR_DEFAULT_WIDTH;
}

export function parseFlagDefaultFalse(raw: Raw): boolean {
  return raw === "true";
}

export function parseFlagDefaultTrue(raw: Raw): boolean {
  return raw !== "false";
}

const TAB_POSITIONS: readonly TabPosition[] = ["left", "right", "top", "bottom"];

export function isTabPosition(value: unknown): value is TabPosition {
  return typeof value === "string" && (TAB_POSITIONS as readonly string[]).includes(value);
}

export function parseTabPosition(raw: Raw): TabPosition {
  return isTabPosition(raw) ? raw : "left";
}

export function parseSidebarSide(raw: Raw, storedTabPosition: Raw = readRaw(KEYS.tabPosition)): SidebarSide {
  if (raw === "left" || raw === "right") return raw;
  return parseTabPosition(storedTabPosition) === "right" ? "right" : "left";
}

export function parseTheme(raw: Raw): ThemePreference {
  return raw === "light" || raw === "dark" ? raw : "system";
}

export function parseStringMap(raw: Raw): Record<string, string> {
  const value = parseJson(raw, "{}");
  if (!value || typeof value !== "object" || Array.isArray(value)) return {};
  const result: Record<string, string> = {};
  for (const [key, entry] of Object.entries(value)) {
    if (typeof entry === "string") result[key] = entry;
  }
  return result;
}

export function parseStringList(raw: Raw): string[] {
  const value = parseJson(raw, "[]");
  return Array.isArray(value) ? value.filter((entry): entry is string => typeof entry === "string") : [];
}

/** The tab tree's normaliser is installed by the tree model; until then lists pass as they are. */
let normalizeStoredTree: (value: unknown[]) => StoredTabTree = (value) => value;

export function setTabTreeNormalizer(normalize: (value: unknown[]) => StoredTabTree): void {
  normalizeStoredTree = normalize;
}

export function parseTabTree(raw: Raw): StoredTabTree {
  const value = parseJson(raw, "[]");
  return normalizeStoredTree(Array.isArray(value) ? value : []);
}

const text = (value: string | number | boolean) => String(value);
const json = (value: unknown) => JSON.stringify(value);

export const KEYS = {
  sidebarWidth: "browser.sidebarWidth",
  sidebarCollapsed: "browser.sidebarCollapsed",
  sidebarSide: "browser.sidebarSide",
  tabPosition: "browser.tabPosition",
  tabTree: "browser.tabTree",
  tabNames: "browser.tabNames",
  historyTabs: "browser.historyTabs",
  settingsTabs: "browser.settingsTabs",
  shortcutsTabs: "browser.shortcutsTabs",
  downloadsTabs: "browser.downloadsTabs",
  pinnedTabs: "browser.pinnedTabs",
  theme: "browser.theme",
  customPageContextMenu: "browser.customPageContextMenu",
  bookmarks: "browser.bookmarks",
} as const;

interface Preference<T> {
  key: string;
  parse: (raw: Raw) => T;
  serialize: (value: T) => string;
  /** Folds this window's value into what all windows stored under the shared key. */
  merge?: (stored: T, value: T) => T;
  /**
   * Also kept unmerged in the web view's session storage, which is this window's alone and
   * outlasts a reload of the interface: the window reads its own value back from there.
   */
  windowCopy?: boolean;
}

export interface Preferences {
  sidebarWidth: number;
  sidebarCollapsed: boolean;
  sidebarSide: SidebarSide;
  tabPosition: TabPosition;
  tabTree: StoredTabTree;
  tabNames: Record<string, string>;
  historyTabs: string[];
  settingsTabs: string[];
  shortcutsTabs: string[];
  downloadsTabs: string[];
  pinnedTabs: string[];
  theme: ThemePreference;
  customPageContextMenu: boolean;
}

export type PreferenceName = keyof Preferences;

/** Every persisted preference; a new one must say how it is read and written. */
export const PREFERENCES: { [K in PreferenceName]: Preference<Preferences[K]> } = {
  sidebarWidth: { key: KEYS.sidebarWidth, parse: parseSidebarWidth, serialize: text },
  sidebarCollapsed: { key: KEYS.sidebarCollapsed, parse: parseFlagDefaultFalse, serialize: text },
  sidebarSide: { key: KEYS.sidebarSide, parse: (raw) => parseSidebarSide(raw), serialize: text },
  tabPosition: { key: KEYS.tabPosition, parse: parseTabPosition, serialize: text },
  tabTree: {
    key: KEYS.tabTree,
    parse: parseTabTree,
    serialize: json,
    merge: (stored, value) => mergeTabTree(stored as TabTreeNode[], value as TabTreeNode[]),
    windowCopy: true,
  },
  tabNames: { key: KEYS.tabNames, parse: parseStringMap, serialize: json, merge: (s, v) => mergeStringMap(s, v) },
  historyTabs: {
    key: KEYS.historyTabs,
    parse: parseStringList,
    serialize: json,
    merge: (s, v) => mergeStringList(s, v),
  },
  settingsTabs: {
    key: KEYS.settingsTabs,
    parse: parseStringList,
    serialize: json,
    merge: (s, v) => mergeStringList(s, v),
  },
  // Every kind of page tab is kept, so a restored tab shows its page again.
  shortcutsTabs: {
    key: KEYS.shortcutsTabs,
    parse: parseStringList,
    serialize: json,
    merge: (s, v) => mergeStringList(s, v),
  },
  downloadsTabs: {
    key: KEYS.downloadsTabs,
    parse: parseStringList,
    serialize: json,
    merge: (s, v) => mergeStringList(s, v),
  },
  pinnedTabs: { key: KEYS.pinnedTabs, parse: parseStringList, serialize: json, merge: (s, v) => mergeStringList(s, v) },
  theme: { key: KEYS.theme, parse: parseTheme, serialize: text },
  customPageContextMenu: { key: KEYS.customPageContextMenu, parse: parseFlagDefaultTrue, serialize: text },
};

const readFromWindowCopy = new Set<PreferenceName>();

export function readPreference<K extends PreferenceName>(name: K): Preferences[K] {
  const preference = PREFERENCES[name];
  const own = preference.windowCopy ? readWindowCopy(preference.key) : null;
  if (own !== null) readFromWindowCopy.add(name);
  else readFromWindowCopy.delete(name);
  return preference.parse(own ?? readRaw(preference.key));
}

/** Whether this window's value came from its own copy: the interface was loaded again. */
export function wasReadFromWindowCopy(name: PreferenceName): boolean {
  return readFromWindowCopy.has(name);
}

function readWindowCopy(key: string): Raw {
  try {
    return window.sessionStorage.getItem(key);
  } catch {
    return null;
  }
}

export function writePreference<K extends PreferenceName>(name: K, value: Preferences[K]): void {
  const preference = PREFERENCES[name];
  try {
    const merged = preference.merge ? preference.merge(preference.parse(readRaw(preference.key)), value) : value;
    window.localStorage.setItem(preference.key, preference.serialize(merged));
  } catch {
    // A full or refused storage keeps the value for this window only.
  }
  if (!preference.windowCopy) return;
  try {
    window.sessionStorage.setItem(preference.key, preference.serialize(value));
  } catch {
    // Without its copy, an interface loaded again reads the shared value.
  }
}

export function removeStoredKey(key: string): void {
  try {
    window.localStorage.removeItem(key);
  } catch {
    // Nothing to do: the next start reads whatever is left.
  }
}

export function readStoredText(key: string): string | null {
  return readRaw(key);
}

/**
 * State backed by one preference: read once when the component is created,
 * written after the first render (normalising what was stored) and after
 * every change.
 */
export function usePreference<K extends PreferenceName>(
  name: K,
): [Preferences[K], Dispatch<SetStateAction<Preferences[K]>>] {
  const [value, setValue] = useState<Preferences[K]>(() => readPreference(name));
  useEffect(() => {
    writePreference(name, value);
  }, [name, value]);
  return [value, setValue];
}
