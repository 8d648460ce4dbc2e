// The bookmarks panel's drag and drop: what is dragged, the marker of where it would land, the
// folder that opens under a card held over it, and the move the drop makes in the tree.
import {
  KeyboardSensor,
  closestCenter,
  useSensor,
  useSensors,
  type CollisionDetection,
  type DragEndEvent,
  type DragMoveEvent,
  type DragOverEvent,
  type DragStartEvent,
} from "@dnd-kit/core";
import { useCallback, useEffect, useRef, useState, type RefObject } from "react";
import { useShell } from "../store/context";
import { computeDropZone, findTreeNode, getTreeNode, type DropZone } from "../tree/tree";
import { PromptPointerSensor } from "../ui/pointerSensor";
import { watchUnreportedEnd } from "../ui/unreportedDragEnd";
import { useBookmarkActions } from "./bookmarkActions";

const FOLDER_HOVER_MS = 600;

export interface DropIndicator {
  overId: string;
  zone: DropZone;
}

export interface DragState {
  id: string;
  depth: number;
}

/**
 * The drag state of the panel whose rows are in `scrollRef`; `isOpen` says whether a folder
 * shows open. The handlers go to the panel's drag and drop context.
 */
export function useBookmarkDrag(scrollRef: RefObject<HTMLDivElement | null>, isOpen: (id: string) => boolean) {
  const { store } = useShell();
  const { dispatchBookmarks } = useBookmarkActions();
  const [drag, setDrag] = useState<DragState | null>(null);
  const [indicator, setIndicator] = useState<DropIndicator | null>(null);
  const hoverTimer = useRef<{ folderId: string; handle: ReturnType<typeof setTimeout> } | null>(null);

  // A pointer drag goes by the pointer: the row under it and where on that row it is. The card's
  // own rect is measured once it is on screen, so a card that appears after the pointer has moved
  // on (a busy page) is measured already moved, and rows by it would be off by that distance.
  const pointerAt = useRef<{ x: number; y: number } | null>(null);
  // The move that starts a drag reports no place of its own: until the next move the drag stays
  // where the button went down. Quick moves arrive merged into one, so a pointer that jumped
  // onto a folder and stayed there would never be over it. The pointer's last place is kept here.
  const lastPointer = useRef<{ x: number; y: number } | null>(null);
  useEffect(() => {
    const track = (event: PointerEvent) => {
      lastPointer.current = { x: event.clientX, y: event.clientY };
    };
    const options = { capture: true, passive: true };
    const names = ["pointerdown", "pointermove", "pointerup"] as const;
    for (const name of names) window.addEventListener(name, track, options);
    return () => {
      for (const name of names) window.removeEventListener(name, track, options);
    };
  }, []);
  const collisionDetection = useCallback<CollisionDetection>((args) => {
    // A keyboard drag has no pointer and goes by the card.
    const point = args.pointerCoordinates && (lastPointer.current ?? args.pointerCoordinates);
    pointerAt.current = point;
    if (!point) return closestCenter(args);
    const { x, y } = point;
    return closestCenter({ ...args, collisionRect: { top: y, bottom: y, left: x, right: x, width: 0, height: 0 } });
  }, []);

  const sensors = useSensors(
    useSensor(PromptPointerSensor, { activationConstraint: { distance: 5 } }),
    useSensor(KeyboardSensor),
  );

  const clearHoverTimer = () => {
    if (hoverTimer.current) clearTimeout(hoverTimer.current.handle);
    hoverTimer.current = null;
  };
  useEffect(() => clearHoverTimer, []);

  // The drag running now: what was grabbed and, for a pointer drag, where the button went down.
  // The toolkit may still report a move after the drag's end (it does so from an effect).
  const running = useRef<{ origin: DragState; from: { x: number; y: number } | null } | null>(null);
  // Stops the watch for a pointer drag's end that the toolkit leaves unreported.
  const unwatchEnd = useRef<(() => void) | null>(null);
  useEffect(() => () => unwatchEnd.current?.(), []);

  const endDrag = () => {
    running.current = null;
    unwatchEnd.current?.();
    unwatchEnd.current = null;
    pointerAt.current = null;
    clearHoverTimer();
    setIndicator(null);
    setDrag(null);
  };

  const onDragStart = (event: DragStartEvent) => {
    const id = String(event.active.id);
    const found = findTreeNode(store.getState().bookmarks.nodes, id);
    const origin = { id, depth: found?.depth ?? 0 };
    const activator = event.activatorEvent as PointerEvent;
    const from = "clientX" in activator ? { x: activator.clientX, y: activator.clientY } : null;
    const drag = { origin, from };
    running.current = drag;
    setDrag(origin);
    if (!from) return;
    unwatchEnd.current?.();
    unwatchEnd.current = watchUnreportedEnd({
      running: () => running.current === drag,
      released: (at) => {
        endDrag();
        dropAt(origin, at, at.x - from.x);
      },
      cancelled: endDrag,
    });
  };

  // A pointer drag lands by the row nearest the pointer where it was let go, as the toolkit
  // finds it, and by where on that row the pointer is: the marker drawn last may lag the pointer
  // on a busy machine. The markers move no row, and a drag let go before it was drawn has moved
  // nothing at all.
  const dropAt = (origin: DragState, at: { x: number; y: number }, dx: number) => {
    let row: HTMLElement | undefined;
    let nearest = Infinity;
    for (const candidate of scrollRef.current?.querySelectorAll<HTMLElement>("[data-bookmark-id]") ?? []) {
      const rect = candidate.getBoundingClientRect();
      const distance = Math.hypot(rect.left + rect.width / 2 - at.x, rect.top + rect.height / 2 - at.y);
      if (distance < nearest) [row, nearest] = [candidate, distance];
    }
    const overId = row?.dataset.bookmarkId;
    const target = overId && overId !== origin.id ? getTreeNode(store.getState().bookmarks.nodes, overId) : null;
    if (!row || !overId || !target) return;
    const { top, height } = row.getBoundingClientRect();
    dispatchBookmarks({
      type: "moved",
      activeId: origin.id,
      overId,
      zone: computeDropZone(at.y, top, height, target.type === "folder"),
      originDepth: origin.depth,
      horizontalDelta: dx,
    });
  };

  const onDragMove = (event: DragMoveEvent | DragOverEvent) => {
    if (!running.current) return;
    const { active, over } = event;
    const overId = over ? String(over.id) : "";
    const target = overId && overId !== active.id ? getTreeNode(store.getState().bookmarks.nodes, overId) : null;
    const card = active.rect.current.translated;
    const centre = pointerAt.current ? pointerAt.current.y : card ? card.top + card.height / 2 : null;
    if (!over || !target || centre === null) {
      clearHoverTimer();
      setIndicator(null);
      return;
    }
    const zone = computeDropZone(centre, over.rect.top, over.rect.height, target.type === "folder");
    setIndicator((current) => (current?.overId === overId && current.zone === zone ? current : { overId, zone }));
    if (zone === "inside" && target.type === "folder" && !isOpen(overId)) {
      if (hoverTimer.current?.folderId !== overId) {
        clearHoverTimer();
        hoverTimer.current = {
          folderId: overId,
          handle: setTimeout(() => dispatchBookmarks({ type: "folderExpanded", id: overId }), FOLDER_HOVER_MS),
        };
      }
    } else if (!(zone === "inside" && hoverTimer.current?.folderId === overId)) {
      clearHoverTimer();
    }
  };

  const onDragEnd = (event: DragEndEvent) => {
    const current = indicator;
    const ended = running.current;
    const released = lastPointer.current;
    endDrag();
    if (!ended) return;
    if (ended.from && released) {
      dropAt(ended.origin, released, released.x - ended.from.x);
      return;
    }
    // A keyboard drag goes where its marker is.
    if (!current) return;
    // A row that left the tree during the drag receives nothing.
    if (!getTreeNode(store.getState().bookmarks.nodes, current.overId)) return;
    dispatchBookmarks({
      type: "moved",
      activeId: ended.origin.id,
      overId: current.overId,
      zone: current.zone,
      originDepth: ended.origin.depth,
      horizontalDelta: event.delta.x,
    });
  };

  return { drag, indicator, sensors, collisionDetection, onDragStart, onDragMove, onDragEnd, endDrag };
}
