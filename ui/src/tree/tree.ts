// Side-effect-free operations shared by the tab tree and the bookmark tree.
// Nothing is changed in place: every operation copies the path it changes and
// keeps untouched nodes as they are.

export interface TreeNodeBase {
  id: string;
  type: string;
  children?: TreeNodeBase[];
}

export interface TreeRow<N> {
  node: N;
  depth: number;
  parentId: string | null;
}

export interface TreeLocation<N> {
  node: N;
  parentId: string | null;
  depth: number;
}

export type DropZone = "before" | "after" | "inside";

export interface PlaceResult<N> {
  nodes: N[];
  parentId: string | null;
}

/** Indent of one tree level, in pixels. */
export const TREE_INDENT = 14;

type Folder<N> = N & { children: N[] };

export function isFolder<N extends TreeNodeBase>(node: N): node is Folder<N> {
  return node.type === "folder" && Array.isArray(node.children);
}

function childrenOf<N extends TreeNodeBase>(node: N): N[] {
  return (node.children ?? []) as N[];
}

function withChildren<N extends TreeNodeBase>(node: N, children: N[]): N {
  return { ...node, children };
}

export function flattenTree<N extends TreeNodeBase>(
  nodes: readonly N[],
  expanded: ReadonlySet<string>,
  depth = 0,
  parentId: string | null = null,
  // One list for the whole walk: spreading a folder of 100,000 rows into it would pass as
  // many arguments.
  rows: TreeRow<N>[] = [],
): TreeRow<N>[] {
  for (const node of nodes) {
    rows.push({ node, depth, parentId });
    if (isFolder(node) && expanded.has(node.id)) flattenTree(childrenOf(node), expanded, depth + 1, node.id, rows);
  }
  return rows;
}

export function findTreeNode<N extends TreeNodeBase>(
  nodes: readonly N[],
  id: string,
  parentId: string | null = null,
  depth = 0,
): TreeLocation<N> | null {
  for (const node of nodes) {
    if (node.id === id) return { node, parentId, depth };
    if (isFolder(node)) {
      const found = findTreeNode(childrenOf(node), id, node.id, depth + 1);
      if (found) return found;
    }
  }
  return null;
}

export function getTreeNode<N extends TreeNodeBase>(nodes: readonly N[], id: string): N | null {
  return findTreeNode(nodes, id)?.node ?? null;
}

export function treeContains(node: TreeNodeBase, id: string): boolean {
  if (node.id === id) return true;
  return isFolder(node) && childrenOf(node).some((child) => treeContains(child, id));
}

export function computeDropZone(position: number, start: number, size: number, isFolderRow: boolean): DropZone {
  const ratio = size > 0 ? (position - start) / size : 0.5;
  if (isFolderRow) {
    if (ratio < 0.25) return "before";
    if (ratio > 0.75) return "after";
    return "inside";
  }
  return ratio < 0.5 ? "before" : "after";
}

export function depthFromDelta(originDepth: number, targetDepth: number, delta: number): number {
  // Math.round rounds exact halves toward positive infinity, as wanted.
  const computed = Math.max(0, originDepth + Math.round(delta / TREE_INDENT));
  if (targetDepth < originDepth && delta < 20) return targetDepth;
  return computed;
}

export function updateTreeNode<N extends TreeNodeBase>(nodes: readonly N[], id: string, change: (node: N) => N): N[] {
  let changed = false;
  const next = nodes.map((node) => {
    if (node.id === id) {
      changed = true;
      return change(node);
    }
    if (isFolder(node)) {
      const children = updateTreeNode(childrenOf(node), id, change);
      if (children !== node.children) {
        changed = true;
        return withChildren(node, children);
      }
    }
    return node;
  });
  return changed ? next : (nodes as N[]);
}

export function removeTreeNode<N extends TreeNodeBase>(
  nodes: readonly N[],
  id: string,
): { nodes: N[]; removed: N | null } {
  let removed: N | null = null;
  let changed = false;
  const next: N[] = [];
  for (const node of nodes) {
    if (node.id === id) {
      removed = node;
      changed = true;
      continue;
    }
    if (isFolder(node)) {
      const inner = removeTreeNode(childrenOf(node), id);
      if (inner.nodes !== node.children) {
        changed = true;
        if (inner.removed) removed = inner.removed;
        next.push(withChildren(node, inner.nodes));
        continue;
      }
    }
    next.push(node);
  }
  return { nodes: changed ? next : (nodes as N[]), removed };
}

export function moveListItem<T>(list: readonly T[], from: number, to: number): T[] {
  if (from < 0 || from >= list.length || to < 0 || to >= list.length || from === to) return list as T[];
  const next = [...list];
  const [item] = next.splice(from, 1);
  next.splice(to, 0, item);
  return next;
}

export function collectFolderIds(nodes: readonly TreeNodeBase[]): string[] {
  const ids: string[] = [];
  for (const node of nodes) {
    if (isFolder(node)) ids.push(node.id, ...collectFolderIds(childrenOf(node)));
  }
  return ids;
}

export function appendToFolder<N extends TreeNodeBase>(
  nodes: readonly N[],
  folderId: string,
  node: N,
): { nodes: N[]; inserted: boolean } {
  let inserted = false;
  const visit = (list: readonly N[]): N[] => {
    let changed = false;
    const next = list.map((candidate) => {
      if (inserted || !isFolder(candidate)) return candidate;
      if (candidate.id === folderId) {
        inserted = true;
        changed = true;
        return withChildren(candidate, [...childrenOf(candidate), node]);
      }
      const children = visit(childrenOf(candidate));
      if (children === candidate.children) return candidate;
      changed = true;
      return withChildren(candidate, children);
    });
    return changed ? next : (list as N[]);
  };
  const result = visit(nodes);
  return { nodes: result, inserted };
}

/** Inserts `node` into a parent's children (null: the top level) at an index; the parent must be a folder. */
export function insertAt<N extends TreeNodeBase>(
  nodes: readonly N[],
  parentId: string | null,
  index: number,
  node: N,
): N[] | null {
  const place = (list: readonly N[]) => {
    const next = [...list];
    next.splice(Math.max(0, Math.min(index, next.length)), 0, node);
    return next;
  };
  if (parentId === null) return place(nodes);
  const parent = getTreeNode(nodes, parentId);
  if (!parent || !isFolder(parent)) return null;
  return updateTreeNode(nodes, parentId, (folder) => withChildren(folder, place(childrenOf(folder))));
}

function siblingsOf<N extends TreeNodeBase>(nodes: readonly N[], parentId: string | null): readonly N[] {
  if (parentId === null) return nodes;
  const parent = getTreeNode(nodes, parentId);
  return parent ? childrenOf(parent) : [];
}

export function placeTreeNode<N extends TreeNodeBase>(
  nodes: readonly N[],
  draggedId: string,
  targetId: string,
  wantedDepth: number,
  after: boolean,
): PlaceResult<N> {
  const dragged = findTreeNode(nodes, draggedId);
  const target = findTreeNode(nodes, targetId);
  const unchanged = { nodes: nodes as N[], parentId: dragged?.parentId ?? null };
  if (!dragged || !target || treeContains(dragged.node, targetId)) return unchanged;

  const maxDepth = isFolder(target.node) ? target.depth + 1 : target.depth;
  const depth = Math.max(0, Math.min(wantedDepth, maxDepth));

  if (dragged.parentId === target.parentId && depth === dragged.depth) {
    const siblings = siblingsOf(nodes, dragged.parentId);
    const d = siblings.findIndex((node) => node.id === draggedId);
    const t = siblings.findIndex((node) => node.id === targetId);
    const to = Math.max(0, Math.min(siblings.length - 1, t + (after ? 1 : 0) - (d < t ? 1 : 0)));
    const moved = moveListItem(siblings, d, to);
    const next =
      dragged.parentId === null
        ? moved
        : updateTreeNode(nodes, dragged.parentId, (folder) => withChildren(folder, moved));
    return { nodes: next, parentId: dragged.parentId };
  }

  const without = removeTreeNode(nodes, draggedId).nodes;
  let parentId: string | null;
  let index: number;
  if (depth === target.depth + 1 && isFolder(target.node)) {
    parentId = target.node.id;
    index = Number.MAX_SAFE_INTEGER;
  } else {
    let anchor = findTreeNode(without, targetId);
    while (anchor && anchor.depth > depth && anchor.parentId !== null) anchor = findTreeNode(without, anchor.parentId);
    if (!anchor || anchor.depth !== depth) return unchanged;
    parentId = anchor.parentId;
    const anchorId = anchor.node.id;
    const anchorIndex = siblingsOf(without, parentId).findIndex((node) => node.id === anchorId);
    index = anchorIndex < 0 ? Number.MAX_SAFE_INTEGER : anchorIndex + (after ? 1 : 0);
  }
  const placed = insertAt(without, parentId, index, dragged.node);
  if (!placed) return unchanged;
  return { nodes: placed, parentId };
}

export function moveTreeNode<N extends TreeNodeBase>(
  nodes: readonly N[],
  draggedId: string,
  targetId: string,
  zone: DropZone,
  originDepth: number,
  delta: number,
): PlaceResult<N> {
  const target = findTreeNode(nodes, targetId);
  if (!target) throw new Error(`Drop target ${targetId} was not found`);
  if (zone === "inside" && isFolder(target.node)) {
    return placeTreeNode(nodes, draggedId, targetId, target.depth + 1, true);
  }
  return placeTreeNode(nodes, draggedId, targetId, depthFromDelta(originDepth, target.depth, delta), zone !== "before");
}

export function addExpandedIds(list: readonly string[], ...ids: (string | null | undefined)[]): string[] {
  let next = list as string[];
  for (const id of ids) {
    if (!id || next.includes(id)) continue;
    next = [...next, id];
  }
  return next;
}
