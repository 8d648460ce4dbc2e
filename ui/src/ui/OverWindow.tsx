import type { ReactNode } from "react";
import { createPortal } from "react-dom";

/**
 * What floats over the whole window (a dragged item's card) from inside a frame that lays out
 * its own content (the sidebar, the tab strip), where a fixed position would be the frame's:
 * rendered at the document's end, where it is the window's and nothing clips it.
 */
export function OverWindow({ children }: { children: ReactNode }) {
  return createPortal(children, document.body);
}
