import { createContext, useContext, type MouseEvent } from "react";
import { useKeyedState, type KeyedStates } from "../../store/keyedStates";
import type { ShellState } from "../../store/store";
import type { Orientation } from "../../ui/TreeKeyboardScope";

export type { Orientation };

export interface RowProps {
  depth: number;
  orientation: Orientation;
}

export const INDENT = 14;

/** Which tree item takes the Tab key (the roving tab stop), read from the window's state. */
export type TabStopOf = (state: Pick<ShellState, "focusedRowId" | "activeTabId">) => string;

/** The focused row while it is shown, else the active tab's row, else the first row. */
export function tabStopReader(ids: readonly string[]): TabStopOf {
  const shown = new Set(ids);
  const first = ids[0] ?? "";
  return ({ focusedRowId, activeTabId }) => {
    if (focusedRowId && shown.has(focusedRowId)) return focusedRowId;
    if (activeTabId && shown.has(activeTabId)) return activeTabId;
    return first;
  };
}

/**
 * Each row reads whether it is the tab stop itself, so a switch draws again only the two
 * rows the stop leaves and reaches, and the tree is not drawn again at all.
 */
export const TabStopContext = createContext<KeyedStates<ShellState, boolean> | null>(null);

const NO_STOPS = { get: () => false, subscribe: () => () => {} } as unknown as KeyedStates<ShellState, boolean>;

export function useIsTabStop(id: string): boolean {
  return useKeyedState(useContext(TabStopContext) ?? NO_STOPS, id);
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
