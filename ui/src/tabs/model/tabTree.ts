// The window's tab tree: tab folders and tabs in the order the user gave
// them. It lives only in the interface (stored under browser.tabTree); the
// core learns its order through reorder_tabs.
import type { TabState } from "../../bridge/types";
import {
  appendToFolder,
  findTreeNode,
  isFolder,
  moveTreeNode,
  removeTreeNode,
  treeContains,
  updateTreeNode,
  type DropZone,
} from "../../tree/tree";

export interface TabFolderNode {
  id: string;
  type: "folder";
  title: string;
  collapsed: boolean;
  children: TabTreeNode[];
}

export interface TabLeafNode {
  id: string;
  type: "tab";
}

export type TabTreeNode = TabFolderNode | TabLeafNode;

export const NEW_FOLDER_TITLE = "New Folder";

export function newFolder(id: string = crypto.randomUUID()): TabFolderNode {
  return { id, type: "folder", title: NEW_FOLDER_TITLE, collapsed: false, children: [] };
}

export function tabNode(id: string): TabLeafNode {
  return { id, type: "tab" };
}

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

/** A valid tab tree from whatever was stored; keys come out in the stored order. */
export function normalizeTabTree(value: unknown): TabTreeNode[] {
  if (!Array.isArray(value)) return [];
  const nodes: TabTreeNode[] = [];
  for (const element of value) {
    if (!isRecord(element)) continue;
    if (element.type === "folder" && typeof element.title === "string") {
      nodes.push({
        id: typeof element.id === "string" ? element.id : crypto.randomUUID(),
        type: "folder",
        title: element.title,
        collapsed: element.collapsed === true,
        children: normalizeTabTree(element.children),
      });
    } else if (element.type === "tab" && typeof element.id === "string") {
      nodes.push(tabNode(element.id));
    }
  }
  return nodes;
}

/** Keeps each of the window's tabs once (first occurrence wins) and appends the missing ones. */
/**
 * Keeps every tab once and drops tabs that are gone. What needs no change keeps its object:
 * a tree that already matches the tabs comes back as the very same array, so a caller tells
 * "changed" by identity.
 */
export function reconcileTabTree(nodes: readonly TabTreeNode[], tabs: readonly TabState[]): TabTreeNode[] {
  const live = new Set(tabs.map((tab) => tab.id));
  const met = new Set<string>();
  const walk = (list: readonly TabTreeNode[]): readonly TabTreeNode[] => {
    const kept: TabTreeNode[] = [];
    let same = true;
    for (const node of list) {
      if (node.type === "folder") {
        const children = walk(node.children);
        if (children === node.children) kept.push(node);
        else {
          kept.push({ ...node, children: children as TabTreeNode[] });
          same = false;
        }
      } else if (live.has(node.id) && !met.has(node.id)) {
        met.add(node.id);
        kept.push(node);
      } else {
        same = false;
      }
    }
    return same ? list : kept;
  };
  const walked = walk(nodes);
  const missing = tabs.filter((tab) => !met.has(tab.id));
  if (missing.length === 0) return walked as TabTreeNode[];
  return [...walked, ...missing.map((tab) => tabNode(tab.id))];
}

export function tabIdsInTreeOrder(nodes: readonly TabTreeNode[]): string[] {
  return nodes.flatMap((node) => (node.type === "folder" ? tabIdsInTreeOrder(node.children) : [node.id]));
}

export function expandedTabFolderIds(nodes: readonly TabTreeNode[]): string[] {
  return nodes.flatMap((node) =>
    node.type === "folder" ? [...(node.collapsed ? [] : [node.id]), ...expandedTabFolderIds(node.children)] : [],
  );
}

export function collectTabFolders(nodes: readonly TabTreeNode[]): TabFolderNode[] {
  return nodes.flatMap((node) => (node.type === "folder" ? [node, ...collectTabFolders(node.children)] : []));
}

export function setFolderCollapsed(
  nodes: readonly TabTreeNode[],
  folderId: string,
  change: (collapsed: boolean) => boolean,
): TabTreeNode[] {
  return updateTreeNode(nodes, folderId, (node) =>
    node.type === "folder" ? { ...node, collapsed: change(node.collapsed) } : node,
  );
}

export function appendToFolderAndExpand(
  nodes: readonly TabTreeNode[],
  folderId: string,
  node: TabTreeNode,
): { nodes: TabTreeNode[]; inserted: boolean } {
  const result = appendToFolder(nodes, folderId, node);
  if (!result.inserted) return result;
  return { nodes: setFolderCollapsed(result.nodes, folderId, () => false), inserted: true };
}

export function insertNextTo(
  nodes: readonly TabTreeNode[],
  targetId: string,
  node: TabTreeNode,
  after: boolean,
): { nodes: TabTreeNode[]; inserted: boolean } {
  const index = nodes.findIndex((candidate) => candidate.id === targetId);
  if (index >= 0) {
    const next = [...nodes];
    next.splice(after ? index + 1 : index, 0, node);
    return { nodes: next, inserted: true };
  }
  for (let i = 0; i < nodes.length; i++) {
    const folder = nodes[i];
    if (folder.type !== "folder") continue;
    const inner = insertNextTo(folder.children, targetId, node, after);
    if (inner.inserted) {
      const next = [...nodes];
      next[i] = { ...folder, children: inner.nodes };
      return { nodes: next, inserted: true };
    }
  }
  return { nodes: nodes as TabTreeNode[], inserted: false };
}

export function unwrapFolder(
  nodes: readonly TabTreeNode[],
  folderId: string,
): { nodes: TabTreeNode[]; unwrapped: boolean } {
  const index = nodes.findIndex((node) => node.id === folderId && node.type === "folder");
  if (index >= 0) {
    const folder = nodes[index] as TabFolderNode;
    return { nodes: [...nodes.slice(0, index), ...folder.children, ...nodes.slice(index + 1)], unwrapped: true };
  }
  for (let i = 0; i < nodes.length; i++) {
    const folder = nodes[i];
    if (folder.type !== "folder") continue;
    const inner = unwrapFolder(folder.children, folderId);
    if (inner.unwrapped) {
      const next = [...nodes];
      next[i] = { ...folder, children: inner.nodes };
      return { nodes: next, unwrapped: true };
    }
  }
  return { nodes: nodes as TabTreeNode[], unwrapped: false };
}

export function movePinnedTab(
  pinned: readonly string[],
  id: string,
  targetId: string | null,
  after: boolean,
): string[] {
  if (!pinned.includes(id) || id === targetId) return pinned as string[];
  const rest = pinned.filter((entry) => entry !== id);
  if (targetId === null) return [...rest, id];
  const index = rest.indexOf(targetId);
  if (index < 0) return pinned as string[];
  rest.splice(after ? index + 1 : index, 0, id);
  return rest;
}

/** Tab ids for cycling: pinned tabs first, then the whole tree, only this window's tabs. */
export function cycleOrder(
  pinned: readonly string[],
  nodes: readonly TabTreeNode[],
  tabs: readonly TabState[],
): string[] | null {
  const live = new Set(tabs.map((tab) => tab.id));
  const ids = [...pinned, ...tabIdsInTreeOrder(nodes)].filter((id) => live.has(id));
  return ids.length > 0 ? ids : null;
}

export type TabTreeAction =
  | { type: "replaced"; nodes: TabTreeNode[] }
  | { type: "folderCreated"; folder: TabFolderNode }
  | { type: "folderRenamed"; id: string; title: string }
  | { type: "folderToggled"; id: string }
  | { type: "folderExpanded"; id: string }
  | { type: "folderUnwrapped"; id: string }
  | { type: "dropped"; activeId: string; overId: string; zone: DropZone; originDepth: number; indentDelta: number }
  | { type: "moved"; id: string; targetId?: string; folderId?: string; position?: "before" | "after" };

export function tabTreeReducer(nodes: TabTreeNode[], action: TabTreeAction): TabTreeNode[] {
  switch (action.type) {
    case "replaced":
      return action.nodes;
    case "folderCreated":
      return [action.folder, ...nodes];
    case "folderRenamed":
      return updateTreeNode(nodes, action.id, (node) =>
        node.type === "folder" ? { ...node, title: action.title } : node,
      );
    case "folderToggled":
      return setFolderCollapsed(nodes, action.id, (collapsed) => !collapsed);
    case "folderExpanded":
      return setFolderCollapsed(nodes, action.id, () => false);
    case "folderUnwrapped":
      return unwrapFolder(nodes, action.id).nodes;
    case "dropped": {
      const result = moveTreeNode(
        nodes,
        action.activeId,
        action.overId,
        action.zone,
        action.originDepth,
        action.indentDelta,
      );
      return result.parentId === null ? result.nodes : setFolderCollapsed(result.nodes, result.parentId, () => false);
    }
    case "moved":
      return moveNode(nodes, action);
  }
}

function moveNode(nodes: TabTreeNode[], action: Extract<TabTreeAction, { type: "moved" }>): TabTreeNode[] {
  const { id, targetId, folderId, position = "before" } = action;
  if (!id || id === targetId || id === folderId) return nodes;
  const found = findTreeNode(nodes, id);
  if (!found) return nodes;
  const destination = folderId ?? targetId;
  if (isFolder(found.node) && destination && treeContains(found.node, destination)) return nodes;
  const { nodes: without, removed } = removeTreeNode(nodes, id);
  const node = removed ?? found.node;
  if (folderId) {
    const placed = appendToFolderAndExpand(without, folderId, node);
    return placed.inserted ? placed.nodes : nodes;
  }
  if (targetId) {
    const placed = insertNextTo(without, targetId, node, position === "after");
    return placed.inserted ? placed.nodes : nodes;
  }
  return [...without, node];
}
