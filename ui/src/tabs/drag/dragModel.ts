// The decisions of a tab drag, apart from the toolkit that runs it: which
// target is under the drag, what the indicator and the drag card show, and
// what a drop changes. The sidebar's drag component only measures and calls.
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

/** What every draggable of the panel carries. */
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

/** A drop target as measured when the drag began: a tree row, a pinned button or the pinned row's end. */
export interface DropTarget {
  id: string;
  container: DragContainer;
  rect: Box;
}

function ranked(candidates: readonly DropTarget[], distance: (target: DropTarget) => number): DropTarget[] {
  return candidates
    .map((target) => ({ target, value: distance(target) }))
    .sort((a, b) => a.value - b.value)
    .map(({ target }) => target);
}

const between = (a: Point, b: Point) => Math.hypot(a.x - b.x, a.y - b.y);

/**
 * The targets under the pointer, nearest first: inside the pinned row its
 * buttons (or the row itself when it has none); elsewhere the tree's rows by
 * their distance along the tree's main axis.
 */
export function targetsAtPointer(
  pointer: Point,
  targets: readonly DropTarget[],
  orientation: Orientation,
): DropTarget[] {
  const row = targets.find((target) => target.id === PINNED_END_ID);
  if (row && insideBox(pointer, row.rect)) {
    const buttons = targets.filter((target) => target.id !== PINNED_END_ID && target.container === "pinned");
    if (buttons.length === 0) return [row];
    return ranked(buttons, ({ rect }) => Math.abs(pointer.x - centreOf(rect).x));
  }
  const items = targets.filter((target) => target.container === "tabs");
  return ranked(items, ({ rect }) =>
    orientation === "vertical" ? Math.abs(pointer.y - centreOf(rect).y) : Math.abs(pointer.x - centreOf(rect).x),
  );
}

/** For a keyboard drag (no pointer): the target whose centre is nearest the card's. */
export function targetNearestCard(card: Box, targets: readonly DropTarget[]): DropTarget | null {
  const centre = centreOf(card);
  return ranked(targets, ({ rect }) => between(centre, centreOf(rect)))[0] ?? null;
}

export type ArrowCode = "ArrowUp" | "ArrowDown" | "ArrowLeft" | "ArrowRight";

export const ARROW_CODES: readonly string[] = ["ArrowDown", "ArrowRight", "ArrowUp", "ArrowLeft"];

const cornersOf = (box: Box): Point[] => [
  { x: box.left, y: box.top },
  { x: box.left + box.width, y: box.top },
  { x: box.left, y: box.top + box.height },
  { x: box.left + box.width, y: box.top + box.height },
];

/**
 * Where an arrow key moves a keyboard drag's card: onto the nearest target
 * that way (by the corners, never the one it is over already), the card's
 * far edge on the target's when the target comes after the dragged item in
 * the same list. Null when nothing lies that way. `targets` are in the
 * document's order; `activeId` is the dragged item.
 */
export function keyboardStep(
  code: ArrowCode,
  card: Box,
  targets: readonly DropTarget[],
  overId: string | null,
  activeId: string,
): Point | null {
  const ahead = targets.filter(({ rect }) => {
    if (code === "ArrowDown") return card.top < rect.top;
    if (code === "ArrowUp") return card.top > rect.top;
    if (code === "ArrowLeft") return card.left > rect.left;
    return card.left < rect.left;
  });
  const corners = cornersOf(card);
  const nearest = ranked(ahead, ({ rect }) => {
    const theirs = cornersOf(rect);
    // Rounded: targets of one size at one distance tie, and the first in the document wins.
    return Number((corners.reduce((sum, corner, index) => sum + between(corner, theirs[index]), 0) / 4).toFixed(4));
  });
  let next = nearest[0];
  if (next?.id === overId && nearest.length > 1) next = nearest[1];
  const activeIndex = targets.findIndex((target) => target.id === activeId);
  if (!next || activeIndex < 0) return null;
  const active = targets[activeIndex];
  // The pinned row's end is no item of a list.
  const sameList = active.container === next.container && active.id !== PINNED_END_ID && next.id !== PINNED_END_ID;
  const after = sameList && targets.indexOf(next) > activeIndex;
  const offset = { x: after ? card.width - next.rect.width : 0, y: after ? card.height - next.rect.height : 0 };
  if (offset.x && offset.y) return { x: next.rect.left, y: next.rect.top };
  return { x: next.rect.left - offset.x, y: next.rect.top - offset.y };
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
  over: DropTarget | null;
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
