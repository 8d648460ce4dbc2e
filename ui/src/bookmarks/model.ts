// The bookmark panel's state and the one function that changes it. Pure, so
// every window, the panel and the tests share the same rules.
import commandList from "../bridge/commands.json";
import type { Bookmark, BookmarkNode } from "../bridge/types";
import {
  addExpandedIds,
  appendToFolder,
  findTreeNode,
  getTreeNode,
  moveTreeNode,
  removeTreeNode,
  updateTreeNode,
  type DropZone,
} from "../tree/tree";
import { readLegacyBookmarks } from "./normalize";

export interface BookmarksState {
  nodes: BookmarkNode[];
  /** Open folders, in the order they were opened. */
  expandedFolderIds: string[];
  /** False until the tree came from the core; nothing is saved before. */
  loaded: boolean;
}

export type BookmarksAction =
  | { type: "loaded"; nodes?: BookmarkNode[] }
  | { type: "replaced"; nodes: BookmarkNode[] }
  | { type: "added"; node: BookmarkNode; parentId?: string | null }
  | { type: "bookmarkEdited"; id: string; title: string; url: string; description: string }
  | { type: "folderRenamed"; id: string; title: string }
  | { type: "iconFound"; id: string; favicon: string }
  | { type: "removed"; id: string }
  | {
      type: "moved";
      activeId: string;
      overId: string;
      zone: DropZone;
      originDepth: number;
      horizontalDelta: number;
    }
  | { type: "folderExpanded"; id: string }
  | { type: "folderToggled"; id: string };

/** The core's bound on folder nesting: a deeper tree would not come back as it was sent. */
export const MAX_FOLDER_DEPTH: number = commandList.limits.bookmarkFolderDepth;
export const TOO_DEEP = `Folders can be nested at most ${MAX_FOLDER_DEPTH} deep.`;

/** Folder levels in and under `node`: 0 for a bookmark, 1 for an empty folder. */
function folderLevels(node: BookmarkNode): number {
  if (node.type !== "folder") return 0;
  let deepest = 0;
  for (const child of node.children) deepest = Math.max(deepest, folderLevels(child));
  return 1 + deepest;
}

/** The folder levels `node` reaches where it lies in `nodes`. */
function reachedLevels(nodes: readonly BookmarkNode[], node: BookmarkNode): number {
  return (findTreeNode(nodes, node.id)?.depth ?? 0) + folderLevels(node);
}

export function initialBookmarksState(): BookmarksState {
  return { nodes: readLegacyBookmarks(), expandedFolderIds: [], loaded: false };
}

export function bookmarksReducer(state: BookmarksState, action: BookmarksAction): BookmarksState {
  switch (action.type) {
    case "loaded":
      return { ...state, nodes: action.nodes ?? state.nodes, loaded: true };
    case "replaced":
      return { ...state, nodes: action.nodes };
    case "added": {
      const { node, parentId } = action;
      let nodes: BookmarkNode[];
      if (parentId) {
        const placed = appendToFolder(state.nodes, parentId, node);
        // A folder that is gone receives nothing; the form reports it before.
        if (!placed.inserted) return state;
        nodes = placed.nodes;
      } else {
        nodes = [node, ...state.nodes];
      }
      if (node.type === "folder" && reachedLevels(nodes, node) > MAX_FOLDER_DEPTH) throw new Error(TOO_DEEP);
      const expandedFolderIds = addExpandedIds(
        state.expandedFolderIds,
        parentId,
        node.type === "folder" ? node.id : null,
      );
      return { ...state, nodes, expandedFolderIds };
    }
    case "bookmarkEdited": {
      const nodes = updateTreeNode(state.nodes, action.id, (node) =>
        node.type === "bookmark"
          ? ({ ...node, title: action.title, url: action.url, description: action.description } as Bookmark)
          : node,
      );
      return nodes === state.nodes ? state : { ...state, nodes };
    }
    case "folderRenamed": {
      const nodes = updateTreeNode(state.nodes, action.id, (node) =>
        node.type === "folder" ? { ...node, title: action.title } : node,
      );
      return nodes === state.nodes ? state : { ...state, nodes };
    }
    case "iconFound": {
      const nodes = updateTreeNode(state.nodes, action.id, (node) =>
        node.type === "bookmark" && !node.favicon ? ({ ...node, favicon: action.favicon } as Bookmark) : node,
      );
      return nodes === state.nodes ? state : { ...state, nodes };
    }
    case "removed": {
      const { nodes } = removeTreeNode(state.nodes, action.id);
      return nodes === state.nodes ? state : { ...state, nodes };
    }
    case "moved": {
      const placed = moveTreeNode(
        state.nodes,
        action.activeId,
        action.overId,
        action.zone,
        action.originDepth,
        action.horizontalDelta,
      );
      if (placed.nodes === state.nodes) return state;
      const moved = getTreeNode(placed.nodes, action.activeId);
      // Only a move that takes a folder past the bound is refused; a tree already deeper (read
      // from an older store) can still be rearranged.
      if (moved && moved.type === "folder") {
        const reached = reachedLevels(placed.nodes, moved);
        if (reached > MAX_FOLDER_DEPTH && reached > reachedLevels(state.nodes, moved)) throw new Error(TOO_DEEP);
      }
      return {
        ...state,
        nodes: placed.nodes,
        expandedFolderIds: addExpandedIds(state.expandedFolderIds, placed.parentId),
      };
    }
    case "folderExpanded": {
      const expandedFolderIds = addExpandedIds(state.expandedFolderIds, action.id);
      return expandedFolderIds === state.expandedFolderIds ? state : { ...state, expandedFolderIds };
    }
    case "folderToggled": {
      const open = state.expandedFolderIds.includes(action.id);
      return {
        ...state,
        expandedFolderIds: open
          ? state.expandedFolderIds.filter((id) => id !== action.id)
          : [...state.expandedFolderIds, action.id],
      };
    }
  }
}

// What a search looks for a query in, lowered, kept with each bookmark's object: lowering every
// bookmark's texts again at each key took about 95 ms a key at 100,000 bookmarks. An edited tree
// keeps the objects of the bookmarks it left alone.
const searchTexts = new WeakMap<Bookmark, string>();
function searchText(bookmark: Bookmark): string {
  let text = searchTexts.get(bookmark);
  if (text === undefined) {
    text = `${bookmark.title} ${bookmark.url} ${bookmark.description ?? ""}`.toLowerCase();
    searchTexts.set(bookmark, text);
  }
  return text;
}

/**
 * The tree as the search shows it: matching bookmarks, folders whose title
 * matches with everything inside, and other folders with only their matches.
 */
export function filterBookmarks(nodes: readonly BookmarkNode[], query: string): BookmarkNode[] {
  const needle = query.toLowerCase();
  const result: BookmarkNode[] = [];
  for (const node of nodes) {
    if (node.type === "bookmark") {
      if (searchText(node).includes(needle)) result.push(node);
    } else if (node.title.toLowerCase().includes(needle)) {
      result.push(node);
    } else {
      const children = filterBookmarks(node.children, needle);
      if (children.length > 0) result.push({ ...node, children });
    }
  }
  return result;
}

export function findBookmarkByUrl(nodes: readonly BookmarkNode[], url: string): Bookmark | null {
  for (const node of nodes) {
    if (node.type === "bookmark") {
      if (node.url === url) return node;
    } else {
      const found = findBookmarkByUrl(node.children, url);
      if (found) return found;
    }
  }
  return null;
}
