import type { MouseEvent } from "react";

export type Orientation = "vertical" | "horizontal";

export interface RowProps {
  depth: number;
  orientation: Orientation;
  /** The one tree item reachable with Tab (roving tab stop). */
  tabStop: string;
}

export const INDENT = 14;

/**
 * Rows render again only when what they show changed: a moved tab stop matters to the two
 * rows it leaves and reaches, not to every row.
 */
export function sameRowProps<P extends RowProps>(rowId: (props: P) => string) {
  return (previous: P, next: P): boolean => {
    const keys = new Set([...Object.keys(previous), ...Object.keys(next)] as (keyof P)[]);
    for (const key of keys) {
      if (key === "tabStop") continue;
      if (previous[key] !== next[key]) return false;
    }
    return (previous.tabStop === rowId(previous)) === (next.tabStop === rowId(next));
  };
}

const MENU_WIDTH_MAX = 220;

export function menuWidth(windowWidth: number): number {
  return Math.min(MENU_WIDTH_MAX, windowWidth - 16);
}

/** Where a right-click opens the menu: kept inside the window. */
function menuPointAt(x: number, y: number, windowWidth: number, windowHeight: number) {
  return {
    x: Math.max(8, Math.min(x, windowWidth - menuWidth(windowWidth) - 8)),
    y: Math.min(y, windowHeight - 90),
  };
}

export type OpenMenu = (
  id: string,
  x: number,
  y: number,
  how?: { pointer?: { x: number; y: number }; byKeyboard?: boolean },
) => void;

/** Right-click on a row: the menu opens at the pointer, kept inside the window. */
export function rowMenuHandler(openMenu: OpenMenu, id: string, shift = 0) {
  return (event: MouseEvent) => {
    event.preventDefault();
    event.stopPropagation();
    const point = menuPointAt(event.clientX + shift, event.clientY, window.innerWidth, window.innerHeight);
    openMenu(id, point.x, point.y, { pointer: { x: event.clientX, y: event.clientY } });
  };
}

export const stopPointer = (event: { stopPropagation(): void }) => event.stopPropagation();
