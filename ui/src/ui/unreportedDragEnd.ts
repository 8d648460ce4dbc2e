// The drag toolkit reports a drag's end only once the interface has drawn the drag: a press, a
// quick move and a release that all arrive while the interface is busy begin a drag and end it
// unseen, the drop lost and the panel left in its drag state. The toolkit ends a pointer drag
// from listeners on the document; these run after them, on the window, and end what the toolkit
// did not report. Nothing has been drawn of such a drag, so the page still stands as it stood
// when the drag began.

export interface UnreportedEnd {
  /** Whether the drag the toolkit may have ended unseen is still running here. */
  running: () => boolean;
  /** The pointer was let go at (x, y), in the window's coordinates. */
  released: (at: { x: number; y: number }) => void;
  /** The drag was cancelled (Escape, a lost pointer, the window resized or hidden). */
  cancelled: () => void;
}

/** Watches one pointer drag from its start; returns what stops the watch. */
export function watchUnreportedEnd(end: UnreportedEnd): () => void {
  const released = (event: PointerEvent) => {
    if (end.running()) end.released({ x: event.clientX, y: event.clientY });
  };
  const cancelled = (event: Event) => {
    if (end.running() && (!(event instanceof KeyboardEvent) || event.key === "Escape")) end.cancelled();
  };
  const listeners = [
    ["pointerup", released],
    ["pointercancel", cancelled],
    ["keydown", cancelled],
    ["resize", cancelled],
    ["visibilitychange", cancelled],
  ] as const;
  for (const [name, listener] of listeners) window.addEventListener(name, listener as EventListener);
  return () => {
    for (const [name, listener] of listeners) window.removeEventListener(name, listener as EventListener);
  };
}
