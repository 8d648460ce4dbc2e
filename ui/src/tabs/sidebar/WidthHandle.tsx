import { useEffect, useState } from "react";
import { SIDEBAR_DEFAULT_WIDTH, SIDEBAR_MAX_WIDTH, SIDEBAR_MIN_WIDTH } from "../../prefs/preferences";
import { useActions, useShellFields } from "../../shell/context";

const KEY_STEP = 12;

export function clampWidth(width: number): number {
  return Math.min(SIDEBAR_MAX_WIDTH, Math.max(SIDEBAR_MIN_WIDTH, Math.round(width)));
}

export function WidthHandle() {
  const { update } = useActions();
  const { sidebarWidth, sidebarSide } = useShellFields("sidebarWidth", "sidebarSide");
  const setSidebarWidth = (width: number | ((width: number) => number)) => update("sidebarWidth", width);
  const [resizing, setResizing] = useState(false);

  useEffect(() => {
    if (!resizing) return;
    const move = (event: PointerEvent) =>
      update("sidebarWidth", clampWidth(sidebarSide === "left" ? event.clientX : window.innerWidth - event.clientX));
    const end = () => setResizing(false);
    window.addEventListener("pointermove", move);
    window.addEventListener("pointerup", end);
    return () => {
      window.removeEventListener("pointermove", move);
      window.removeEventListener("pointerup", end);
    };
  }, [resizing, sidebarSide, update]);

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
      onPointerDown={(event) => {
        event.preventDefault();
        setResizing(true);
      }}
      onDoubleClick={() => setSidebarWidth(SIDEBAR_DEFAULT_WIDTH)}
      onKeyDown={(event) => {
        if (event.key !== "ArrowLeft" && event.key !== "ArrowRight") return;
        event.preventDefault();
        setSidebarWidth((width) => clampWidth(width + (event.key === "ArrowRight" ? KEY_STEP : -KEY_STEP)));
      }}
    />
  );
}
