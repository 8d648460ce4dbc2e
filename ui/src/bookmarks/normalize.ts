// Reading bookmark trees whose shape we do not control: the local-storage
// store of earlier versions.
import type { BookmarkNode } from "../bridge/types";
import { KEYS, readStoredText } from "../prefs/preferences";

function newId(): string {
  return crypto.randomUUID();
}

export function normalizeBookmarks(value: unknown): BookmarkNode[] {
  if (!Array.isArray(value)) return [];
  const nodes: BookmarkNode[] = [];
  for (const element of value) {
    if (!element || typeof element !== "object" || Array.isArray(element)) continue;
    const item = element as Record<string, unknown>;
    const id = typeof item.id === "string" ? item.id : newId();
    if (item.type === "folder" && typeof item.title === "string") {
      nodes.push({ id, type: "folder", title: item.title, children: normalizeBookmarks(item.children) });
    } else if (typeof item.title === "string" && typeof item.url === "string") {
      nodes.push({
        id,
        type: "bookmark",
        title: item.title,
        url: item.url,
        description: typeof item.description === "string" ? item.description : "",
        ...(typeof item.favicon === "string" ? { favicon: item.favicon } : {}),
      });
    }
  }
  return nodes;
}

/** The bookmarks an earlier version kept in local storage; empty when unreadable. */
export function readLegacyBookmarks(): BookmarkNode[] {
  try {
    return normalizeBookmarks(JSON.parse(readStoredText(KEYS.bookmarks) ?? "[]"));
  } catch {
    return [];
  }
}
