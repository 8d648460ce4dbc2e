// Arrow-key movement through a tree's items, shared by the tab tree and the
// bookmarks panel. Items are found in the DOM, so every item counts whatever
// its tab index; a list that draws only the rows on screen gives its items by
// place instead, as the item a key moves to may not be drawn.
import type { FocusEvent, KeyboardEvent, ReactNode } from "react";

/** How a tree's rows run: down a panel, or along a strip. */
export type Orientation = "vertical" | "horizontal";

const KEYS: Record<Orientation, { next: string; previous: string; expand: string; collapse: string }> = {
  vertical: { next: "ArrowDown", previous: "ArrowUp", expand: "ArrowRight", collapse: "ArrowLeft" },
  horizontal: { next: "ArrowRight", previous: "ArrowLeft", expand: "ArrowDown", collapse: "ArrowUp" },
};

const ITEM = '[role="treeitem"]';

function levelOf(item: HTMLElement): number {
  return Number(item.getAttribute("aria-level") ?? "1");
}

/** A tree's items in order, for a list that draws only some of them. */
export interface TreePlaces {
  ids: readonly string[];
  /** The id of the folder the item at `index` is in; null at the top level. */
  parentOf: (index: number) => string | null;
  /** Brings the item at `index` into view and gives it the focus, drawn or not. */
  focus: (index: number) => void;
}

/**
 * Where a moving key takes the focus from the item at `index`, by place: the index of the
 * item, -1 where the key does not move it (a folder opening or closing instead, or the list's end).
 */
export function placeForKey(
  key: string,
  orientation: Orientation,
  index: number,
  expanded: string | null,
  places: Pick<TreePlaces, "ids" | "parentOf">,
): number {
  const keys = KEYS[orientation];
  const count = places.ids.length;
  let target = -1;
  if (key === keys.next || (key === keys.expand && expanded === "true")) target = index + 1;
  else if (key === keys.previous) target = index - 1;
  else if (key === "Home") target = 0;
  else if (key === "End") target = count - 1;
  else if (key === keys.collapse && expanded !== "true") {
    const parent = places.parentOf(index);
    target = parent === null ? -1 : places.ids.indexOf(parent);
  }
  return target >= 0 && target < count ? target : -1;
}

export function TreeKeyboardScope({
  orientation,
  idOf,
  onToggle,
  onActivate,
  onFocusItem,
  places,
  dragging = false,
  children,
}: {
  orientation: Orientation;
  idOf: (item: HTMLElement) => string;
  onToggle: (id: string) => void;
  /** Enter on an item that is not a folder; return false when it does nothing. */
  onActivate?: (id: string, item: HTMLElement) => boolean;
  onFocusItem?: (id: string) => void;
  places?: TreePlaces;
  dragging?: boolean;
  children: ReactNode;
}) {
  const handleKey = (event: KeyboardEvent<HTMLDivElement>) => {
    if (event.altKey || event.ctrlKey || event.metaKey || event.shiftKey || dragging) return;
    const item = event.target as HTMLElement;
    if (item.getAttribute?.("role") !== "treeitem") return;
    if (places) {
      const index = places.ids.indexOf(idOf(item));
      const target =
        index < 0 ? -1 : placeForKey(event.key, orientation, index, item.getAttribute("aria-expanded"), places);
      if (target >= 0) {
        event.preventDefault();
        event.stopPropagation();
        places.focus(target);
        return;
      }
    }
    const items = [...event.currentTarget.querySelectorAll<HTMLElement>(ITEM)];
    const index = items.indexOf(item);
    const keys = KEYS[orientation];
    const expanded = item.getAttribute("aria-expanded");
    const focus = (target: HTMLElement | undefined) => target?.focus();
    let handled = true;
    switch (event.key) {
      case keys.next:
        focus(items[index + 1]);
        break;
      case keys.previous:
        focus(items[index - 1]);
        break;
      case "Home":
        focus(items[0]);
        break;
      case "End":
        focus(items[items.length - 1]);
        break;
      case keys.expand:
        if (expanded === "false") onToggle(idOf(item));
        else if (expanded === "true") focus(items[index + 1]);
        else handled = false;
        break;
      case keys.collapse: {
        if (expanded === "true") {
          onToggle(idOf(item));
          break;
        }
        const level = levelOf(item);
        const parent =
          level > 1
            ? items
                .slice(0, index)
                .reverse()
                .find((candidate) => levelOf(candidate) < level)
            : undefined;
        if (parent) parent.focus();
        else handled = false;
        break;
      }
      case "Enter":
        handled = expanded === null && onActivate !== undefined && onActivate(idOf(item), item);
        break;
      default:
        handled = false;
    }
    if (handled) {
      event.preventDefault();
      event.stopPropagation();
    }
  };

  const handleFocus = (event: FocusEvent<HTMLDivElement>) => {
    const item = event.target as HTMLElement;
    if (item.getAttribute?.("role") === "treeitem") onFocusItem?.(idOf(item));
  };

  return (
    <div className="tree-keyboard-scope" onKeyDown={handleKey} onFocus={handleFocus}>
      {children}
    </div>
  );
}
