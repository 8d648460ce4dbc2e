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

// A run of rows starts, on average, every RUN_LENGTH rows, and after RUN_LIMIT rows at most.
const RUN_LENGTH = 32;
const RUN_LIMIT = 4 * RUN_LENGTH;

function startsRun(key: string): boolean {
  // FNV-1a: a row starts a run by its own key, wherever it stands.
  let hash = 0x811c9dc5;
  for (let index = 0; index < key.length; index++) {
    hash ^= key.charCodeAt(index);
    hash = Math.imul(hash, 0x01000193);
  }
  return (hash >>> 0) % RUN_LENGTH === 0;
}

export interface RowRun {
  key: string;
  rows: DisplayRow[];
}

/**
 * The rows cut into runs where a row's own key says so, not its place: a row that comes, goes
 * or changes touches its own run only, and the list draws a few dozen runs, not every row.
 */
export function rowRuns(rows: readonly DisplayRow[]): RowRun[] {
  const runs: RowRun[] = [];
  let current: RowRun | null = null;
  for (const row of rows) {
    const key = rowKey(row);
    if (!current || current.rows.length >= RUN_LIMIT || startsRun(key)) {
      current = { key: current ? key : "", rows: [] };
      runs.push(current);
    }
    current.rows.push(row);
  }
  return runs;
}
