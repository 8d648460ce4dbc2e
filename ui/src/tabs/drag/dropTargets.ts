// The drop targets of a tab drag, read off the elements themselves: a tree row, a pinned
// button and the pinned row's end each carry their id and their list. They are not registered
// with the drag toolkit: it copies its whole map of targets for each one added, which for a
// restored session of a thousand tabs held up the start for most of half a second.
import type { DragContainer, DropTarget } from "./dragModel";

const SELECTOR = "[data-drop-id][data-drop-container]";

/** The attributes that make an element a drop target. */
export function dropTargetAttributes(id: string, container: DragContainer) {
  return { "data-drop-id": id, "data-drop-container": container };
}

/** The targets under `root` where they stand now, in the document's order. */
export function measureDropTargets(root: ParentNode): DropTarget[] {
  const targets: DropTarget[] = [];
  for (const element of root.querySelectorAll<HTMLElement>(SELECTOR)) {
    const { dropId: id, dropContainer: container } = element.dataset;
    if (!id || (container !== "tabs" && container !== "pinned")) continue;
    const { left, top, width, height } = element.getBoundingClientRect();
    targets.push({ id, container, rect: { left, top, width, height } });
  }
  return targets;
}
