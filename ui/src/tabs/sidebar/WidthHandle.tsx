import { useEffect, useRef, useState } from "react";
import { SIDEBAR_DEFAULT_WIDTH, SIDEBAR_MAX_WIDTH, SIDEBAR_MIN_WIDTH } from "../../prefs/preferences";
import { useShellFields } from "../../store/context";
import { useSidebarActions } from "./sidebarActions";

export function clampWidth(width: number): number {
  return Math.min(SIDEBAR_MAX_WIDTH, Math.max(SIDEBAR_MIN_WIDTH, Math.round(width)));
}

export function WidthHandle() {
  const { setWidth: setSidebarWidth } = useSidebarActions();
  const { sidebarWidth, sidebarSide } = useShellFields("sidebarWidth", "sidebarSide");
  const [resizing, setResizing] = useState(false);
  // The window's listeners of the running drag.
  const stopDrag = useRef<(() => void) | null>(null);
  useEffect(() => () => stopDrag.current?.(), []);

  // Listening starts within the press itself, not after the next render: on a busy machine a
  // quick drag's moves and release can all arrive before then.
  const startDrag = () => {
    stopDrag.current?.();
    const follow = (event: PointerEvent) =>
      setSidebarWidth(clampWidth(sidebarSide === "left" ? event.clientX : window.innerWidth - event.clientX));
    // The release is where the pointer came to rest, also when its last move arrived merged into it.
    const end = (event: PointerEvent) => {
      follow(event);
      stop();
    };
    const stop = () => {
      window.removeEventListener("pointermove", follow);
      window.removeEventListener("pointerup", end);
      window.removeEventListener("pointercancel", stop);
      stopDrag.current = null;
      setResizing(false);
    };
    window.addEventListener("pointermove", follow);
    window.addEventListener("pointerup", end);
    window.addEventListener("pointercancel", stop);
    stopDrag.current = stop;
    setResizing(true);
  };

  return (
    <div
      role="separator"
      aria-orientation="vertical"
      aria-label="Resize tab sidebar"
      aria-valuemin={SIDEBAR_MIN_WIDTH}
      aria-valuemax={SIDEBAR_MAX_WIDTH}
      aria-valuenow={sidebarWidth}
      tabIndex={0}
      className={resizing ? "sidebar-sizer dragging" : "sidebar-sizer"}
      // The window's key handler moves the edge with the arrow keys on this mark.
      data-sidebar-sizer=""
      onPointerDown={(event) => {
        event.preventDefault();
        startDrag();
      }}
      onDoubleClick={() => setSidebarWidth(SIDEBAR_DEFAULT_WIDTH)}
    />
  );
}
