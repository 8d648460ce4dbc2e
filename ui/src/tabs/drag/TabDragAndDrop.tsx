// Dragging tabs and tab folders in the tab panel: between rows, into and out
// of folders and the pinned row, and, for a tab, over the page area where the
// core's own overlay shows the split sides and the new-window band. Pointer
// events only: a page view is a native widget that HTML drag and drop cannot
// cross, while the pointer stays with the interface for the whole press.
import {
  DndContext,
  DragOverlay,
  KeyboardSensor,
  useDraggable,
  useDroppable,
  useSensor,
  useSensors,
  type Active,
  type DragEndEvent,
  type DragMoveEvent,
  type DragStartEvent,
  type CollisionDetection,
  type KeyboardCoordinateGetter,
} from "@dnd-kit/core";
import { PromptPointerSensor } from "../../ui/pointerSensor";
import { Folder, Globe } from "lucide-react";
import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { useShell, useShellFields } from "../../store/context";
import { Icon } from "../../ui/Icon";
import { OverWindow } from "../../ui/OverWindow";
import { displayName } from "../model/displayRows";
import type { TabTreeNode } from "../model/tabTree";
import type { Orientation } from "../sidebar/common";
import { TabIcon } from "../sidebar/TabIcon";
import {
  ARROW_CODES,
  DRAG_ACTIVATION_DISTANCE,
  dragCardLayout,
  endIsCancelled,
  FOLDER_OPEN_DELAY_MS,
  keyboardStep,
  planDrop,
  PINNED_END_ID,
  resolveDragView,
  startState,
  targetNearestCard,
  targetsAtPointer,
  type ArrowCode,
  type Box,
  type DragContainer,
  type DragView,
  type DropTarget,
  type Point,
  type TabDragData,
  type TabDragState,
} from "./dragModel";
import { dropTargetAttributes, measureDropTargets } from "./dropTargets";
import { useTreeActions } from "../treeActions";
import { useSplitActions } from "../splitActions";
import { watchUnreportedEnd } from "../../ui/unreportedDragEnd";

interface DragShown {
  drag: TabDragState | null;
  view: DragView;
}

const IDLE: DragShown = { drag: null, view: { feedback: null, indicator: null, folderToOpen: null } };

const DragShownContext = createContext<DragShown>(IDLE);

// Told when a target comes or goes: while a drag runs the targets are measured again.
const TargetsChangedContext = createContext<() => void>(() => {});

/** The running drag and what it is over, for the rows' indicator classes. */
export function useTabDragShown(): DragShown {
  return useContext(DragShownContext);
}

function pointerOf(event: Event | null, delta: Point): Point | null {
  if (!event || !("clientX" in event)) return null;
  const { clientX, clientY } = event as PointerEvent;
  return { x: clientX + delta.x, y: clientY + delta.y };
}

function boxOf(rect: { left: number; top: number; width: number; height: number } | null | undefined): Box | null {
  return rect ? { left: rect.left, top: rect.top, width: rect.width, height: rect.height } : null;
}

// A tree row (tab or folder) or a pinned button.
const GRABBABLE = "[data-tab-node-id], .pinned-tab";

function pageSlotBox(): Box | null {
  const slot = document.querySelector(".webview-slot");
  return slot ? boxOf(slot.getBoundingClientRect()) : null;
}

function dataOf(entry: Active | null): TabDragData | null {
  const data = entry?.data.current as TabDragData | undefined;
  return data && typeof data.nodeId === "string" ? data : null;
}

// The tree as a whole, to the toolkit; see `listUnderDrag`.
const TREE_LIST_ID = "__tab_tree__";

// One object for good: a new one would draw every row again.
const POINTER_OPTIONS = { activationConstraint: { distance: DRAG_ACTIVATION_DISTANCE } };
const KEYBOARD_CODES = { start: ["Space"], cancel: ["Escape"], end: ["Space"] };

// The toolkit's spoken announcements go at the end of the document, after the window's own
// status line.
const ACCESSIBILITY = { container: typeof document === "undefined" ? undefined : document.body };

/** Where a drag last was: the pointer (none for the keys), the toolkit's delta and its card. */
interface DragPlace {
  pointer: Point | null;
  delta: Point;
  card: Box | null;
}

export function TabDragAndDrop({ orientation, children }: { orientation: Orientation; children: ReactNode }) {
  const { store } = useShell();
  const { dispatchTree, setPinnedTabs, unpin } = useTreeActions();
  const { endTabDrag, startTabDrag } = useSplitActions();
  const [shown, setShown] = useState<DragShown>(IDLE);
  // Latest values for the toolkit's callbacks, which may run before a render.
  const live = useRef<DragShown>(IDLE);
  // The grabbed element's rectangle when the drag began (later the toolkit measures the card instead).
  const startRect = useRef<Box | null>(null);
  // The targets as last measured; null once the rows have moved (scrolled, come or gone) since.
  // Rows are measured as the drag begins and again after such a change, not on every frame:
  // the gap a drop marker opens must not move the targets under the pointer.
  const targets = useRef<DropTarget[] | null>(null);
  // The target the drag is over, which the arrow keys move on from.
  const overId = useRef<string | null>(null);
  const lastPlace = useRef<DragPlace | null>(null);
  const remeasureQueued = useRef(false);
  // The pointer as it last arrived, from the window's own pointer events. The move that starts
  // a drag reports no place of its own, and quick moves arrive merged into one: a pointer that
  // jumped onto the page and stayed there would otherwise count as still over its row.
  const lastPointer = useRef<Point | null>(null);
  // Stops the watch for a pointer drag's end that the toolkit leaves unreported.
  const unwatchEnd = useRef<(() => void) | null>(null);
  const folderTimer = useRef<{ id: string; handle: ReturnType<typeof setTimeout> } | null>(null);

  const measuredTargets = () => (targets.current ??= measureDropTargets(document));

  // The arrow keys carry the card onto the next target that way; the toolkit then moves it there.
  const keyboardOptions = useMemo(() => {
    const coordinateGetter: KeyboardCoordinateGetter = (event, { active, context }) => {
      if (!ARROW_CODES.includes(event.code)) return undefined;
      event.preventDefault();
      const card = boxOf(context.collisionRect);
      if (!card || !active) return undefined;
      const to = keyboardStep(event.code as ArrowCode, card, measuredTargets(), overId.current, String(active));
      return to ?? undefined;
    };
    return { keyboardCodes: KEYBOARD_CODES, coordinateGetter };
    // It reads refs only: one getter for the panel's life.
  }, []);
  const sensors = useSensors(
    useSensor(PromptPointerSensor, POINTER_OPTIONS),
    useSensor(KeyboardSensor, keyboardOptions),
  );

  const show = (next: DragShown) => {
    live.current = next;
    setShown(next);
  };

  const clearFolderTimer = useCallback(() => {
    if (folderTimer.current) clearTimeout(folderTimer.current.handle);
    folderTimer.current = null;
  }, []);

  // Capturing on the window runs before the toolkit's own handlers on the document.
  useEffect(() => {
    const note = (event: PointerEvent) => {
      lastPointer.current = { x: event.clientX, y: event.clientY };
    };
    // A scroll (the toolkit scrolls the list under a drag near its edge) moves the targets.
    const scrolled = () => {
      if (live.current.drag) targets.current = null;
    };
    const options = { capture: true, passive: true };
    for (const name of ["pointerdown", "pointermove", "pointerup"] as const)
      window.addEventListener(name, note, options);
    window.addEventListener("scroll", scrolled, options);
    return () => {
      for (const name of ["pointerdown", "pointermove", "pointerup"] as const)
        window.removeEventListener(name, note, options);
      window.removeEventListener("scroll", scrolled, options);
    };
  }, []);

  // Rows that come or go under a drag (a folder opening) move the others: the drag looks again
  // once they are drawn, as the pointer may now be over another row without having moved.
  const lookAgain = useRef(() => {});
  const targetsChanged = useCallback(() => {
    if (!live.current.drag) return;
    targets.current = null;
    if (remeasureQueued.current) return;
    remeasureQueued.current = true;
    queueMicrotask(() => {
      remeasureQueued.current = false;
      lookAgain.current();
    });
  }, []);

  // A window that goes away mid-drag leaves no timer or listener behind.
  useEffect(
    () => () => {
      clearFolderTimer();
      unwatchEnd.current?.();
    },
    [clearFolderTimer],
  );

  const holdFolder = (id: string | null) => {
    if (folderTimer.current?.id === id) return;
    clearFolderTimer();
    if (!id) return;
    const handle = setTimeout(() => {
      folderTimer.current = null;
      dispatchTree({ type: "folderExpanded", id });
    }, FOLDER_OPEN_DELAY_MS);
    folderTimer.current = { id, handle };
  };

  const onDragStart = ({ active, activatorEvent }: DragStartEvent) => {
    const data = dataOf(active);
    const tree = store.getState().tabTree as TabTreeNode[];
    // The toolkit has not measured the element yet when the drag starts: measure what was grabbed.
    const grabbed = activatorEvent.target instanceof Element ? activatorEvent.target.closest(GRABBABLE) : null;
    startRect.current = grabbed ? boxOf(grabbed.getBoundingClientRect()) : boxOf(active.rect.current.initial);
    const drag = data && startState(tree, data, pointerOf(activatorEvent, { x: 0, y: 0 }), startRect.current);
    if (!drag) return;
    targets.current = measureDropTargets(document);
    // The move that started the drag may already have carried the pointer over the page.
    const from = pointerOf(activatorEvent, { x: 0, y: 0 });
    const now = from && lastPointer.current;
    const delta = now ? { x: now.x - from.x, y: now.y - from.y } : null;
    lastPlace.current = delta ? { pointer: now, delta, card: null } : null;
    show({ drag, view: now && delta ? viewFor(drag, null, now, delta) : IDLE.view });
    if (from) watchEnd(drag, from);
    void startTabDrag(drag.type === "tab" ? drag.id : null, drag.type);
  };

  const watchEnd = (drag: TabDragState, from: Point) => {
    unwatchEnd.current?.();
    const unwatch = watchUnreportedEnd({
      running: () => live.current.drag === drag,
      released: (at) => finish(false, { from, delta: { x: at.x - from.x, y: at.y - from.y }, card: null }),
      cancelled: () => finish(true, null),
    });
    unwatchEnd.current = () => {
      unwatch();
      unwatchEnd.current = null;
    };
  };

  // Where the grabbed element started, moved with the drag, then shaped as the card.
  const cardAt = (drag: TabDragState, delta: Point): Box | null => {
    const layout = dragCardLayout(drag, live.current.view, orientation);
    const start = startRect.current;
    return start
      ? {
          left: start.left + delta.x + layout.offsetX,
          top: start.top + delta.y + layout.offsetY,
          width: layout.width,
          height: layout.height,
        }
      : null;
  };

  const viewFor = (drag: TabDragState, over: DropTarget | null, pointer: Point | null, delta: Point) =>
    resolveDragView({
      drag,
      pointer,
      card: cardAt(drag, delta),
      pageSlot: pageSlotBox(),
      over,
      tree: store.getState().tabTree as TabTreeNode[],
      orientation,
    });

  /** The target under the pointer, or for a keyboard drag the one nearest the card. */
  const targetOf = ({ pointer, card }: Pick<DragPlace, "pointer" | "card">): DropTarget | null => {
    if (pointer) return targetsAtPointer(pointer, measuredTargets(), orientation)[0] ?? null;
    return card ? targetNearestCard(card, measuredTargets()) : null;
  };

  const update = (place: DragPlace) => {
    const { drag, view } = live.current;
    if (!drag) return;
    lastPlace.current = place;
    const over = targetOf(place);
    overId.current = over?.id ?? null;
    const next = viewFor(drag, over, place.pointer, place.delta);
    holdFolder(next.folderToOpen);
    const same =
      next.feedback === view.feedback &&
      next.indicator?.container === view.indicator?.container &&
      next.indicator?.overId === view.indicator?.overId &&
      next.indicator?.zone === view.indicator?.zone;
    if (!same) show({ drag, view: next });
  };
  lookAgain.current = () => {
    if (lastPlace.current) update(lastPlace.current);
  };

  // The toolkit learns only which list the drag is over, the pinned row or the tree: it scrolls
  // that list's scroll containers when the drag comes near their edges.
  const listUnderDrag: CollisionDetection = ({ pointerCoordinates, collisionRect }) => {
    const target = targetOf({ pointer: pointerCoordinates, card: boxOf(collisionRect) });
    if (!target) return [];
    return [{ id: target.container === "pinned" ? PINNED_END_ID : TREE_LIST_ID }];
  };

  const onDragMove = ({ active, activatorEvent, delta }: DragMoveEvent) => {
    // A pointer drag goes by where the pointer really is; the toolkit's delta may be a move behind.
    const byToolkit = pointerOf(activatorEvent, delta);
    update({
      pointer: byToolkit && (lastPointer.current ?? byToolkit),
      delta,
      card: boxOf(active.rect.current.translated),
    });
  };

  /**
   * Ends the running drag: cancelled when `end` is null, else dropped. `end.from` is where a
   * pointer drag began (null for the keys), `delta` how far the toolkit moved it and `card`
   * where the toolkit has the card.
   */
  const finish = (cancelledByUser: boolean, end: { from: Point | null; delta: Point; card: Box | null } | null) => {
    const { drag } = live.current;
    clearFolderTimer();
    unwatchEnd.current?.();
    const released = lastPointer.current;
    if (!drag) return;
    let view = live.current.view;
    if (end) {
      // The view where the drag really ended: with a pointer, where it was let go.
      const { from } = end;
      let movement = end.delta;
      if (released && from) {
        movement = { x: released.x - from.x, y: released.y - from.y };
        view = viewFor(drag, targetOf({ pointer: released, card: null }), released, movement);
      } else {
        const pointer = from && { x: from.x + movement.x, y: from.y + movement.y };
        view = viewFor(drag, targetOf({ pointer, card: end.card }), pointer, movement);
      }
      const { tabTree, pinnedTabs } = store.getState();
      const plan = planDrop({
        drag,
        view,
        tree: tabTree as TabTreeNode[],
        pinned: pinnedTabs,
        movement,
        orientation,
      });
      if (plan.kind === "pin") setPinnedTabs(plan.pinned);
      if (plan.kind === "tree") {
        if (plan.unpin) unpin(drag.id);
        dispatchTree(plan.action, true);
      }
    }
    show(IDLE);
    targets.current = null;
    overId.current = null;
    lastPlace.current = null;
    void endTabDrag(endIsCancelled(drag, view.feedback, cancelledByUser));
  };

  return (
    <DndContext
      sensors={sensors}
      accessibility={ACCESSIBILITY}
      collisionDetection={listUnderDrag}
      onDragStart={onDragStart}
      onDragMove={onDragMove}
      onDragEnd={(event: DragEndEvent) =>
        finish(false, {
          from: pointerOf(event.activatorEvent, { x: 0, y: 0 }),
          delta: event.delta,
          card: boxOf(event.active.rect.current.translated),
        })
      }
      onDragCancel={() => finish(true, null)}
    >
      <DragShownContext.Provider value={shown}>
        <TargetsChangedContext.Provider value={targetsChanged}>{children}</TargetsChangedContext.Provider>
        <OverWindow>
          <DragOverlay className="tab-drag-overlay" dropAnimation={null}>
            {shown.drag ? <DragCard drag={shown.drag} view={shown.view} orientation={orientation} /> : null}
          </DragOverlay>
        </OverWindow>
      </DragShownContext.Provider>
    </DndContext>
  );
}

function DragCard({ drag, view, orientation }: { drag: TabDragState; view: DragView; orientation: Orientation }) {
  const { tabs, tabNames, tabTree } = useShellFields("tabs", "tabNames", "tabTree");
  const layout = dragCardLayout(drag, view, orientation);
  if (layout.hidden) return null;
  const tab = drag.type === "tab" ? tabs.find((candidate) => candidate.id === drag.id) : undefined;
  const label = tab ? displayName(tab, tabNames) : findFolderTitle(tabTree as TabTreeNode[], drag.id);
  const icon =
    drag.type === "folder" ? (
      <Icon icon={Folder} size={14} />
    ) : tab ? (
      <TabIcon tab={tab} />
    ) : (
      <Icon icon={Globe} size={14} />
    );
  const classes = ["tab-drag-card"];
  if (layout.pinnedSize) classes.push("is-pinned");
  if (layout.invalid) classes.push("invalid");
  return (
    <div
      className={classes.join(" ")}
      aria-hidden="true"
      style={{
        width: layout.width,
        height: layout.height,
        transform: layout.offsetX || layout.offsetY ? `translate(${layout.offsetX}px, ${layout.offsetY}px)` : undefined,
      }}
    >
      {icon}
      {!layout.pinnedSize && <span className="tab-drag-card-label">{label}</span>}
    </div>
  );
}

function findFolderTitle(nodes: readonly TabTreeNode[], id: string): string {
  for (const node of nodes) {
    if (node.type !== "folder") continue;
    if (node.id === id) return node.title;
    const inner = findFolderTitle(node.children, id);
    if (inner) return inner;
  }
  return "";
}

/** Drop marker class of a row or button: "drop-before", "drop-after" or "drop-inside". */
function dropClass(shown: DragShown, container: DragContainer, id: string): string {
  const indicator = shown.view.indicator;
  return indicator && indicator.container === container && indicator.overId === id ? `drop-${indicator.zone}` : "";
}

/** A ref that tells the running drag when its element comes or goes. */
function useTargetRef(setNodeRef?: (element: HTMLElement | null) => void) {
  const targetsChanged = useContext(TargetsChangedContext);
  return useCallback(
    (element: HTMLElement | null) => {
      setNodeRef?.(element);
      targetsChanged();
    },
    [setNodeRef, targetsChanged],
  );
}

/**
 * Makes a tree row or a pinned button draggable and a drop target. The row
 * keeps its own role and tab stop; only the toolkit's pointer and key
 * handlers are taken.
 */
export function useTabDragItem(nodeId: string, container: DragContainer, disabled = false) {
  const shown = useTabDragShown();
  const { setNodeRef, listeners, attributes, isDragging } = useDraggable({
    id: nodeId,
    data: { container, nodeId } satisfies TabDragData,
    disabled,
  });
  return {
    setNodeRef: useTargetRef(setNodeRef),
    dragHandlers: { ...listeners, "aria-describedby": attributes["aria-describedby"] },
    targetAttributes: dropTargetAttributes(nodeId, container),
    dropClass: dropClass(shown, container, nodeId),
    isDragging,
  };
}

/** The pinned row as a whole: a drop at its end, highlighted while the marker is in it. */
export function usePinnedRowDrop() {
  const shown = useTabDragShown();
  const { setNodeRef } = useDroppable({ id: PINNED_END_ID });
  return {
    setNodeRef: useTargetRef(setNodeRef),
    targetAttributes: dropTargetAttributes(PINNED_END_ID, "pinned"),
    highlighted: shown.view.indicator?.container === "pinned",
  };
}

/** The tree's own element, which the toolkit scrolls under a drag over its rows. */
export function useTreeList() {
  return useDroppable({ id: TREE_LIST_ID }).setNodeRef;
}
