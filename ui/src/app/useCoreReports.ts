// What the window keeps telling the core: whether an internal page covers
// the page slot, the window title, the page slot's bounds, the tab position
// for the menu and the page context-menu flag.
import { useEffect, useMemo, type RefObject } from "react";
import { invokeCommand, listenEvent, setWindowTitle, subscription } from "../bridge/bridge";
import { isTabPosition } from "../prefs/preferences";
import { useActions, useShell, useShellFields, useShellState } from "../store/context";
import { windowTitle } from "../store/snapshot";
import { activeDisplayNameOf, activeInternalPageOf } from "../store/store";

/** Width the page view leaves free for the in-page downloads popover. */
export function reservedPopoverWidth(popoverOpen: boolean, nativeMode: boolean, innerWidth: number): number {
  if (!popoverOpen || nativeMode) return 0;
  return Math.min(360, Math.max(0, innerWidth - 24)) + 20;
}

export function useSettingsOpenReport(): void {
  const { reportError } = useActions();
  const { inShell, snapshotLoaded } = useShellFields("inShell", "snapshotLoaded");
  // Any internal page of the active tab covers the page slot.
  const covered = useShellState((state) => activeInternalPageOf(state) !== null);
  useEffect(() => {
    if (!inShell || !snapshotLoaded) return;
    invokeCommand("set_settings_open", { open: covered }).catch(reportError);
  }, [inShell, snapshotLoaded, covered, reportError]);
}

export function useWindowTitle(): void {
  const { reportError } = useActions();
  const inShell = useShellState((state) => state.inShell);
  const activeDisplayName = useShellState(activeDisplayNameOf);
  useEffect(() => {
    if (!inShell) return;
    setWindowTitle(windowTitle(activeDisplayName)).catch(reportError);
  }, [inShell, activeDisplayName, reportError]);
}

export function useViewBounds(slotRef: RefObject<HTMLElement | null>): void {
  const { reportError } = useActions();
  const { store } = useShell();
  const { inShell, downloadsPopoverOpen, nativeMode } = useShellFields("inShell", "downloadsPopoverOpen", "nativeMode");
  useEffect(() => {
    const slot = slotRef.current;
    if (!inShell || !slot) return;
    let cancelled = false;
    let last = "";
    const measure = () => {
      const rect = slot.getBoundingClientRect();
      const reserved = reservedPopoverWidth(downloadsPopoverOpen, nativeMode, window.innerWidth);
      return { x: rect.left, y: rect.top, width: Math.max(1, rect.width - reserved), height: rect.height };
    };
    const report = () => {
      if (cancelled) return;
      const bounds = measure();
      last = JSON.stringify(bounds);
      invokeCommand("set_view_bounds", bounds).catch((error) => !cancelled && reportError(error));
    };
    // A size observer misses a slot that only moves (the tabs going from one side to the
    // other, a bar above it appearing): after each change of the window's state, once React
    // has laid it out, a slot whose rectangle changed is reported again.
    let frame = 0;
    const reportIfMoved = () => {
      if (!cancelled && JSON.stringify(measure()) !== last) report();
    };
    const unsubscribe = store.subscribe(() => {
      cancelAnimationFrame(frame);
      frame = requestAnimationFrame(reportIfMoved);
    });
    const observer = typeof ResizeObserver === "undefined" ? null : new ResizeObserver(report);
    observer?.observe(slot);
    window.addEventListener("resize", report);
    report();
    return () => {
      cancelled = true;
      cancelAnimationFrame(frame);
      unsubscribe();
      observer?.disconnect();
      window.removeEventListener("resize", report);
    };
  }, [inShell, downloadsPopoverOpen, nativeMode, reportError, slotRef, store]);
}

export function useTabPositionMenu(): void {
  const { reportError, update } = useActions();
  const { inShell, tabPosition, label } = useShellFields("inShell", "tabPosition", "label");
  useEffect(() => {
    if (!inShell) return;
    invokeCommand("sync_tab_position_menu", { position: tabPosition }).catch(reportError);
  }, [inShell, tabPosition, reportError]);

  useEffect(() => {
    if (!inShell) return;
    return subscription(
      () =>
        listenEvent("browser://tab-position-menu", ({ payload }) => {
          if (!payload || payload.windowLabel !== label || !isTabPosition(payload.position)) return;
          const position = payload.position;
          update("tabPosition", position);
          if (position === "left" || position === "right") update("sidebarSide", position);
        }),
      reportError,
    );
  }, [inShell, label, reportError, update]);
}

export function usePageContextMenuFlag(): void {
  const { reportError } = useActions();
  const { inShell, snapshotLoaded, customPageContextMenu } = useShellFields(
    "inShell",
    "snapshotLoaded",
    "customPageContextMenu",
  );
  useEffect(() => {
    if (!inShell || !snapshotLoaded) return;
    invokeCommand("set_page_context_menu_enabled", { enabled: customPageContextMenu }).catch(reportError);
  }, [inShell, snapshotLoaded, customPageContextMenu, reportError]);
}

/** Drops stored names and page roles of tabs that are no longer in this window. */
export function usePruneToTabs(): void {
  const { update } = useActions();
  const { snapshotLoaded, tabIds } = useShellFields("snapshotLoaded", "tabIds");
  const liveIds = useMemo(() => new Set(tabIds), [tabIds]);
  useEffect(() => {
    if (!snapshotLoaded) return;
    const keep = (list: string[]) =>
      list.every((id) => liveIds.has(id)) ? list : list.filter((id) => liveIds.has(id));
    update("historyTabs", keep);
    update("settingsTabs", keep);
    update("shortcutsTabs", keep);
    update("downloadsTabs", keep);
    update("tabNames", (names) => {
      const ids = Object.keys(names);
      if (ids.every((id) => liveIds.has(id))) return names;
      return Object.fromEntries(Object.entries(names).filter(([id]) => liveIds.has(id)));
    });
  }, [snapshotLoaded, liveIds, update]);
}
