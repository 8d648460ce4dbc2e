// What the tab panel draws: the tree without pinned tabs, its open folders
// flattened, and the window's split pair folded into one row.
import type { SplitLayout, TabState } from "../../bridge/types";
import { flattenTree, removeTreeNode, type TreeRow } from "../../tree/tree";
import { collectTabFolders, expandedTabFolderIds, type TabTreeNode } from "./tabTree";

export type DisplayRow =
  | { kind: "node"; row: TreeRow<TabTreeNode> }
  | { kind: "split"; firstId: string; secondId: string; depth: number; parentId: string | null };

export function displayName(tab: Pick<TabState, "id" | "title">, names: Record<string, string>): string {
  return names[tab.id] || tab.title || "New Tab";
}

export function isWebsite(url: string): boolean {
  return url.startsWith("http://") || url.startsWith("https://");
}

export function shownTree(tree: readonly TabTreeNode[], pinned: readonly string[]): TabTreeNode[] {
  let shown = tree as TabTreeNode[];
  for (const id of pinned) shown = removeTreeNode(shown, id).nodes;
  return shown;
}

/** The split pair replaces the first of its two visible rows; otherwise every row stays single. */
export function groupSplitRows(
  rows: readonly TreeRow<TabTreeNode>[],
  shown: readonly TabTreeNode[],
  split: SplitLayout | null,
  pinned: readonly string[],
): DisplayRow[] {
  const single = rows.map((row): DisplayRow => ({ kind: "node", row }));
  if (!split || split.firstTabId === split.secondTabId) return single;
  const { firstTabId, secondTabId } = split;
  if (pinned.includes(firstTabId) || pinned.includes(secondTabId)) return single;
  const allOpen = new Set(collectTabFolders(shown).map((folder) => folder.id));
  const everything = flattenTree(shown, allOpen);
  const isPair = (id: string) => id === firstTabId || id === secondTabId;
  if (!everything.some((row) => row.node.id === firstTabId) || !everything.some((row) => row.node.id === secondTabId)) {
    return single;
  }
  const anchor = rows.findIndex((row) => row.node.type === "tab" && isPair(row.node.id));
  if (anchor < 0) return single;
  const result: DisplayRow[] = [];
  rows.forEach((row, index) => {
    if (index === anchor) {
      result.push({
        kind: "split",
        firstId: firstTabId,
        secondId: secondTabId,
        depth: row.depth,
        parentId: row.parentId,
      });
    } else if (!(row.node.type === "tab" && isPair(row.node.id))) {
      result.push({ kind: "node", row });
    }
  });
  return result;
}

export function displayRows(
  tree: readonly TabTreeNode[],
  pinned: readonly string[],
  tabIds: readonly string[],
  split: SplitLayout | null,
  draggedFolderId = "",
): DisplayRow[] {
  const shown = shownTree(tree, pinned);
  const live = new Set(tabIds);
  const open = new Set(expandedTabFolderIds(shown));
  // The folder being dragged shows closed.
  open.delete(draggedFolderId);
  const rows = flattenTree(shown, open).filter((row) => row.node.type === "folder" || live.has(row.node.id));
  return groupSplitRows(rows, shown, split, pinned);
}

export function rowKey(row: DisplayRow): string {
  return row.kind === "split" ? `split:${row.firstId}:${row.secondId}` : row.row.node.id;
}
