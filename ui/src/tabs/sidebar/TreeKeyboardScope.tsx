// Arrow-key movement through a tree's items, shared by the tab tree and the
// bookmarks panel. Items are found in the DOM, so every item counts whatever
// its tab index.
import type { FocusEvent, KeyboardEvent, ReactNode } from "react";
import type { Orientation } from "./common";

const KEYS: Record<Orientation, { next: string; previous: string; expand: string; collapse: string }> = {
  vertical: { next: "ArrowDown", previous: "ArrowUp", expand: "ArrowRight", collapse: "ArrowLeft" },
  horizontal: { next: "ArrowRight", previous: "ArrowLeft", expand: "ArrowDown", collapse: "ArrowUp" },
};

const ITEM = '[role="treeitem"]';

function levelOf(item: HTMLElement): number {
  return Number(item.getAttribute("aria-level") ?? "1");
}

export function TreeKeyboardScope({
  orientation,
  idOf,
  onToggle,
  onActivate,
  onFocusItem,
  dragging = false,
  children,
}: {
  orientation: Orientation;
  idOf: (item: HTMLElement) => string;
  onToggle: (id: string) => void;
  /** Enter on an item that is not a folder; return false when it does nothing. */
  onActivate?: (id: string, item: HTMLElement) => boolean;
  onFocusItem?: (id: string) => void;
  dragging?: boolean;
  children: ReactNode;
}) {
  const handleKey = (event: KeyboardEvent<HTMLDivElement>) => {
    if (event.altKey || event.ctrlKey || event.metaKey || event.shiftKey || dragging) return;
    const item = event.target as HTMLElement;
    if (item.getAttribute?.("role") !== "treeitem") return;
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
