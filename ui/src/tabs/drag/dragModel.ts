// The decisions of a tab drag, apart from the toolkit that runs it: which
// target is under the drag, what the indicator and the drag card show, and
// what a drop changes. The sidebar's drag component only measures and calls.
import { closestCenter, type Collision, type CollisionDetection, type DroppableContainer } from "@dnd-kit/core";
import { computeDropZone, findTreeNode, getTreeNode, type DropZone } from "../../tree/tree";
import { movePinnedTab, type TabTreeAction, type TabTreeNode } from "../model/tabTree";
import type { Orientation } from "../sidebar/common";

/** A pressed row becomes a drag once the pointer has moved further than this. */
export const DRAG_ACTIVATION_DISTANCE = 5;
/** A closed folder held under the drag opens after this long. */
export const FOLDER_OPEN_DELAY_MS = 600;
/** Target id of a drop at the end of the pinned row. */
export const PINNED_END_ID = "__pinned_tabs_end__";

export type DragContainer = "tabs" | "pinned";

/** What every draggable and droppable of the panel carries. */
export interface TabDragData {
  container: DragContainer;
  /** The tree node (a tab id for a pinned button); empty for the pinned row itself. */
  nodeId: string;
}

export interface TabDragState {
  id: string;
  depth: number;
  type: "tab" | "folder";
  container: DragContainer;
  grabX: number;
  grabY: number;
  width: number;
  height: number;
}

export interface TabDropIndicator {
  container: DragContainer;
  overId: string;
  zone: DropZone;
}

/** "split": a tab over the page area; "invalid": a folder there. */
export type DragFeedback = "split" | "invalid" | null;

export interface Point {
  x: number;
  y: number;
}

export interface Box {
  left: number;
  top: number;
  width: number;
  height: number;
}

/** Edges included. */
export function insideBox(point: Point, box: Box): boolean {
  return (
    point.x >= box.left && point.x <= box.left + box.width && point.y >= box.top && point.y <= box.top + box.height
  );
}

const centreOf = (box: Box): Point => ({ x: box.left + box.width / 2, y: box.top + box.height / 2 });

function dataOf(container: DroppableContainer): TabDragData | undefined {
  return container.data.current as TabDragData | undefined;
}

function ranked(
  candidates: DroppableContainer[],
  rects: Map<DroppableContainer["id"], Box>,
  distance: (centre: Point) => number,
): Collision[] {
  const out: Collision[] = [];
  for (const container of candidates) {
    const rect = rects.get(container.id);
    if (rect) out.push({ id: container.id, data: { droppableContainer: container, value: distance(centreOf(rect)) } });
  }
  return out.sort((a, b) => a.data!.value - b.data!.value);
}

/**
 * The targets under the pointer, nearest first: inside the pinned row its
 * buttons (or the row itself when it has none); elsewhere the tree's rows by
 * their distance along the tree's main axis.
 */
export function targetsAtPointer(
  pointer: Point,
  droppableContainers: DroppableContainer[],
  droppableRects: Map<DroppableContainer["id"], Box>,
  orientation: Orientation,
): Collision[] {
  const row = droppableContainers.find((container) => container.id === PINNED_END_ID);
  const rowRect = row && droppableRects.get(row.id);
  if (row && rowRect && insideBox(pointer, rowRect)) {
    const buttons = droppableContainers.filter(
      (container) => container.id !== PINNED_END_ID && dataOf(container)?.container === "pinned",
    );
    if (buttons.length === 0) return [{ id: PINNED_END_ID, data: { droppableContainer: row, value: 0 } }];
    return ranked(buttons, droppableRects, (centre) => Math.abs(pointer.x - centre.x));
  }
  const items = droppableContainers.filter((container) => dataOf(container)?.container === "tabs");
  return ranked(items, droppableRects, (centre) =>
    orientation === "vertical" ? Math.abs(pointer.y - centre.y) : Math.abs(pointer.x - centre.x),
  );
}

/**
 * The target under the drag, nearest first: by the pointer, or for a keyboard
 * drag (no pointer) the target nearest the card.
 */
export function tabCollisionDetection(orientation: Orientation): CollisionDetection {
  return (args) => {
    const { pointerCoordinates: pointer, droppableContainers, droppableRects } = args;
    return pointer ? targetsAtPointer(pointer, droppableContainers, droppableRects, orientation) : closestCenter(args);
  };
}

/** The target the toolkit found, with what the panel needs of it. */
export interface OverTarget {
  id: string;
  container: DragContainer;
  rect: Box;
}

export interface DragView {
  feedback: DragFeedback;
  indicator: TabDropIndicator | null;
  /** A closed folder the drag is held inside of: it opens after a while. */
  folderToOpen: string | null;
}

const NOTHING: DragView = { feedback: null, indicator: null, folderToOpen: null };

/**
 * What the drag is over now. `pointer` is where the pointer is (null for a
 * keyboard drag), `card` the drag card's rectangle, `pageSlot` the page
 * area's rectangle.
 */
export function resolveDragView(input: {
  drag: TabDragState;
  pointer: Point | null;
  card: Box | null;
  pageSlot: Box | null;
  over: OverTarget | null;
  tree: readonly TabTreeNode[];
  orientation: Orientation;
}): DragView {
  const { drag, pointer, card, pageSlot, over, tree, orientation } = input;
  if (pointer && pageSlot && insideBox(pointer, pageSlot)) {
    return { feedback: drag.type === "tab" ? "split" : "invalid", indicator: null, folderToOpen: null };
  }
  if (!over) return NOTHING;
  if (over.container === "pinned") {
    if (drag.type !== "tab") return NOTHING;
    if (over.id === PINNED_END_ID) {
      return {
        feedback: null,
        indicator: { container: "pinned", overId: PINNED_END_ID, zone: "after" },
        folderToOpen: null,
      };
    }
    // The pinned row runs along x in every layout, so the side of a button is read along x.
    const x = pointer ? pointer.x : card ? centreOf(card).x : centreOf(over.rect).x;
    const zone: DropZone = x >= over.rect.left + over.rect.width / 2 ? "after" : "before";
    return { feedback: null, indicator: { container: "pinned", overId: over.id, zone }, folderToOpen: null };
  }
  if (over.id === drag.id) return NOTHING;
  const target = getTreeNode(tree as TabTreeNode[], over.id);
  if (!target) return NOTHING;
  const vertical = orientation === "vertical";
  const centre = card ? centreOf(card) : (pointer ?? centreOf(over.rect));
  const zone = computeDropZone(
    vertical ? centre.y : centre.x,
    vertical ? over.rect.top : over.rect.left,
    vertical ? over.rect.height : over.rect.width,
    target.type === "folder",
  );
  const folderToOpen = zone === "inside" && target.type === "folder" && target.collapsed ? target.id : null;
  return { feedback: null, indicator: { container: "tabs", overId: over.id, zone }, folderToOpen };
}

export type DropPlan =
  | { kind: "none" }
  | { kind: "pin"; pinned: string[] }
  | { kind: "tree"; unpin: boolean; action: Extract<TabTreeAction, { type: "dropped" }> };

/**
 * What a drop inside the panel changes. `movement` is the drag's whole
 * movement; its sideways part picks the depth in the tree.
 */
export function planDrop(input: {
  drag: TabDragState;
  view: DragView;
  tree: readonly TabTreeNode[];
  pinned: readonly string[];
  movement: Point;
  orientation: Orientation;
}): DropPlan {
  const { drag, view, tree, pinned, movement, orientation } = input;
  const { indicator } = view;
  if (view.feedback || !indicator) return { kind: "none" };
  if (indicator.container === "pinned") {
    if (drag.type !== "tab") return { kind: "none" };
    const list = pinned.includes(drag.id) ? [...pinned] : [...pinned, drag.id];
    const target = indicator.overId === PINNED_END_ID ? null : indicator.overId;
    const next = movePinnedTab(list, drag.id, target, indicator.zone === "after");
    const changed = next.length !== pinned.length || next.some((id, index) => id !== pinned[index]);
    return changed ? { kind: "pin", pinned: next } : { kind: "none" };
  }
  // A row that left the tree while the drag ran takes nothing.
  if (!findTreeNode(tree as TabTreeNode[], indicator.overId) || !findTreeNode(tree as TabTreeNode[], drag.id)) {
    return { kind: "none" };
  }
  return {
    kind: "tree",
    unpin: drag.type === "tab" && pinned.includes(drag.id),
    action: {
      type: "dropped",
      activeId: drag.id,
      overId: indicator.overId,
      zone: indicator.zone,
      originDepth: drag.depth,
      indentDelta: orientation === "vertical" ? movement.x : movement.y,
    },
  };
}

/** A drag end tells the core it was cancelled unless a tab was let go over the page. */
export function endIsCancelled(drag: TabDragState, feedback: DragFeedback, cancelledByUser: boolean): boolean {
  return cancelledByUser || !(drag.type === "tab" && feedback === "split");
}

export const PINNED_CARD = { width: 36, height: 36 };
const STRIP_CARD = { width: 170, height: 40 };
const TREE_FALLBACK = { width: 220, height: 36 };

/** The size of a grabbed element, or the fallback when it could not be measured. */
export function grabbedSize(container: DragContainer, rect: Box | null): { width: number; height: number } {
  if (rect && rect.width > 0 && rect.height > 0) return { width: rect.width, height: rect.height };
  return container === "pinned" ? PINNED_CARD : TREE_FALLBACK;
}

export interface DragCardLayout {
  hidden: boolean;
  pinnedSize: boolean;
  invalid: boolean;
  width: number;
  height: number;
  offsetX: number;
  offsetY: number;
}

/** The card follows the grab point; it changes size for the pinned row and the tab strip. */
export function dragCardLayout(
  drag: TabDragState,
  view: Pick<DragView, "feedback" | "indicator">,
  orientation: Orientation,
): DragCardLayout {
  const pinnedSize = view.indicator ? view.indicator.container === "pinned" : drag.container === "pinned";
  const size = pinnedSize
    ? PINNED_CARD
    : orientation === "horizontal"
      ? STRIP_CARD
      : { width: drag.width, height: drag.height };
  const resized = size.width !== drag.width || size.height !== drag.height;
  return {
    hidden: view.feedback === "split",
    pinnedSize,
    invalid: view.feedback === "invalid",
    width: size.width,
    height: size.height,
    offsetX: resized ? drag.grabX - size.width / 2 : 0,
    offsetY: resized ? drag.grabY - size.height / 2 : 0,
  };
}

/** The drag's state at its start; null when the node is not in the tree. */
export function startState(
  tree: readonly TabTreeNode[],
  data: TabDragData,
  grab: Point | null,
  rect: Box | null,
): TabDragState | null {
  const location = findTreeNode(tree as TabTreeNode[], data.nodeId);
  if (!location) return null;
  const size = grabbedSize(data.container, rect);
  return {
    id: data.nodeId,
    depth: location.depth,
    type: location.node.type === "folder" ? "folder" : "tab",
    container: data.container,
    grabX: grab && rect ? grab.x - rect.left : 0,
    grabY: grab && rect ? grab.y - rect.top : 0,
    ...size,
  };
}
