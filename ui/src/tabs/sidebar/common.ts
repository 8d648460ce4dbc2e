import type { MouseEvent } from "react";
import type { TabPanel } from "../useTabPanel";

export type Orientation = "vertical" | "horizontal";

export interface RowProps {
  panel: TabPanel;
  depth: number;
  orientation: Orientation;
  /** The one tree item reachable with Tab (roving tab stop). */
  tabStop: string;
  onImageError: (tabId: string) => void;
}

export const INDENT = 14;

/** Right-click on a row: the menu opens at the pointer, kept inside the window. */
export function rowMenuHandler(panel: TabPanel, id: string, shift = 0) {
  return (event: MouseEvent) => {
    event.preventDefault();
    event.stopPropagation();
    const width = window.innerWidth;
    const x = Math.max(8, Math.min(event.clientX + shift, width - Math.min(220, width - 16) - 8));
    panel.openMenu(id, x, Math.min(event.clientY, window.innerHeight - 90));
  };
}

export const stopPointer = (event: { stopPropagation(): void }) => event.stopPropagation();
