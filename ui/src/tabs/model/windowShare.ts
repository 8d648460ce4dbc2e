// Every browser window stores its tab names, internal-page lists, pinned tabs
// and tab tree under the same browser.* keys. A window may only drop entries
// of tabs it has held itself; everything else in the stored value belongs to
// another window and is merged back in when this window writes.
import type { TabState } from "../../bridge/types";
import { getTreeNode, insertAt, isFolder } from "../../tree/tree";
import type { TabTreeNode } from "./tabTree";

const ownTabIds = new Set<string>();

/** Remembers the tabs this window has shown; their entries are this window's to keep or drop. */
export function noteWindowTabs(tabs: readonly TabState[]): void {
  for (const tab of tabs) ownTabIds.add(tab.id);
}

export function isOwnTab(id: string): boolean {
  return ownTabIds.has(id);
}

/** For tests: a fresh window. */
export function forgetWindowTabs(): void {
  ownTabIds.clear();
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
 * Puts the other windows' tab nodes of the stored tree back into this
 * window's tree: after the sibling they followed, else first in their folder,
 * else (their folder is gone here) at the end of the top level.
 */
export function mergeTabTree(
  stored: readonly TabTreeNode[],
  own: readonly TabTreeNode[],
  owned: Owned = isOwnTab,
): TabTreeNode[] {
  let merged = own as TabTreeNode[];
  const visit = (list: readonly TabTreeNode[], parentId: string | null) => {
    list.forEach((node, index) => {
      if (node.type === "folder") {
        visit(node.children, node.id);
        return;
      }
      if (owned(node.id) || getTreeNode(merged, node.id)) return;
      const previous = index > 0 ? list[index - 1].id : null;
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
