// Every browser window stores its tab names, internal-page lists, pinned tabs
// and tab tree under the same browser.* keys. A window may only drop entries
// of tabs it has held itself; everything else in the stored value belongs to
// another window and is merged back in when this window writes.
//
// Tab folders belong to a window too: the one they were made in. The window
// the browser starts with holds every restored tab, so it takes every stored
// folder (those of windows closed before the quit included); a window opened
// later shows only the folders made in it.
import type { TabState } from "../../bridge/types";
import { getTreeNode, insertAt, isFolder } from "../../tree/tree";
import type { TabTreeNode } from "./tabTree";

const ownTabIds = new Set<string>();
const ownFolderIds = new Set<string>();

/** Remembers the tabs this window has shown; their entries are this window's to keep or drop. */
export function noteWindowTabs(tabs: readonly TabState[]): void {
  for (const tab of tabs) ownTabIds.add(tab.id);
}

/**
 * A tab this window hands to another (moved into a new window): what is stored for it (its
 * name, its pin, its place in the tree) is the other window's now, and stays stored when this
 * window lets the tab go.
 */
export function releaseWindowTab(id: string): void {
  ownTabIds.delete(id);
}

export function isOwnTab(id: string): boolean {
  return ownTabIds.has(id);
}

/** A folder made in this window: its entry in the stored tree is this window's to change or drop. */
export function noteOwnFolder(id: string): void {
  ownFolderIds.add(id);
}

export function isOwnFolder(id: string): boolean {
  return ownFolderIds.has(id);
}

/** For tests: a fresh window. */
export function forgetWindowTabs(): void {
  ownTabIds.clear();
  ownFolderIds.clear();
}

/**
 * This window's part of the tree as read. The start window takes all of the stored tree,
 * tabs of windows closed before the quit included, so that their entries go at its first
 * write; so does a window that read its own copy (`takeAll` for both). Any other window
 * keeps only its own folders (none, as it opens). A tab of this window inside another
 * window's folder is dropped with it here and comes back at the top level when the tree is
 * reconciled with the window's tabs.
 */
export function adoptStoredTree(stored: readonly TabTreeNode[], takeAll: boolean): TabTreeNode[] {
  if (takeAll) {
    const claim = (list: readonly TabTreeNode[]) => {
      for (const node of list) {
        if (node.type === "folder") {
          ownFolderIds.add(node.id);
          claim(node.children);
        } else ownTabIds.add(node.id);
      }
    };
    claim(stored);
    return stored as TabTreeNode[];
  }
  const keep = (list: readonly TabTreeNode[]): readonly TabTreeNode[] => {
    let same = true;
    const kept: TabTreeNode[] = [];
    for (const node of list) {
      if (node.type !== "folder") kept.push(node);
      else if (!ownFolderIds.has(node.id)) same = false;
      else {
        const children = keep(node.children);
        if (children !== node.children) same = false;
        kept.push(children === node.children ? node : { ...node, children: children as TabTreeNode[] });
      }
    }
    return same ? list : kept;
  };
  return keep(stored) as TabTreeNode[];
}

type Owned = (id: string) => boolean;

export function mergeStringMap(
  stored: Record<string, string>,
  own: Record<string, string>,
  owned: Owned = isOwnTab,
): Record<string, string> {
  const merged: Record<string, string> = {};
  for (const [id, value] of Object.entries(stored)) if (!owned(id) && !(id in own)) merged[id] = value;
  return { ...merged, ...own };
}

export function mergeStringList(stored: readonly string[], own: readonly string[], owned: Owned = isOwnTab): string[] {
  const foreign = stored.filter((id) => !owned(id) && !own.includes(id));
  return foreign.length === 0 ? (own as string[]) : [...own, ...foreign];
}

/**
 * Puts the other windows' tabs and folders of the stored tree back into this
 * window's tree: after the sibling they followed, else first in their folder,
 * else (their folder is gone here) at the end of the top level. This window's
 * own folders are as it holds them: one it removed stays removed.
 */
export function mergeTabTree(
  stored: readonly TabTreeNode[],
  own: readonly TabTreeNode[],
  owned: Owned = isOwnTab,
  ownedFolder: Owned = isOwnFolder,
): TabTreeNode[] {
  let merged = own as TabTreeNode[];
  const visit = (list: readonly TabTreeNode[], parentId: string | null) => {
    list.forEach((node, index) => {
      const previous = index > 0 ? list[index - 1].id : null;
      if (node.type === "folder") {
        if (!ownedFolder(node.id) && !getTreeNode(merged, node.id))
          merged = placeForeign(merged, { ...node, children: [] }, parentId, previous);
        // What another window keeps in it goes back into it, wherever it is now.
        visit(node.children, node.id);
        return;
      }
      if (owned(node.id) || getTreeNode(merged, node.id)) return;
      merged = placeForeign(merged, node, parentId, previous);
    });
  };
  visit(stored, null);
  return merged;
}

function placeForeign(
  nodes: TabTreeNode[],
  node: TabTreeNode,
  parentId: string | null,
  previousId: string | null,
): TabTreeNode[] {
  if (previousId !== null) {
    const siblings = parentId === null ? nodes : childrenIfFolder(getTreeNode(nodes, parentId));
    const index = siblings?.findIndex((sibling) => sibling.id === previousId) ?? -1;
    if (index >= 0) return insertAt(nodes, parentId, index + 1, node) ?? [...nodes, node];
  }
  if (parentId === null) return [node, ...nodes];
  const parent = getTreeNode(nodes, parentId);
  if (parent && isFolder(parent)) return insertAt(nodes, parentId, 0, node) ?? [...nodes, node];
  return [...nodes, node];
}

function childrenIfFolder(node: TabTreeNode | null): TabTreeNode[] | null {
  return node && node.type === "folder" ? node.children : null;
}
