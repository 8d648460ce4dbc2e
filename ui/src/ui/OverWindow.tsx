import type { ReactNode } from "react";
import { createPortal } from "react-dom";

/**
 * What floats over the whole window (a dragged item's card) from inside a frame that keeps its
 * own layout and paint (the sidebar, the tab strip): rendered at the document's end, where a
 * fixed position is the window's and nothing clips it.
 */
export function OverWindow({ children }: { children: ReactNode }) {
  return createPortal(children, document.body);
}
