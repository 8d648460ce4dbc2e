// What the window keeps telling the core: whether an internal page covers
// the page slot, the window title, the page slot's bounds, the tab position
// for the menu and the page context-menu flag.
import { useEffect, useMemo, type RefObject } from "react";
import { listenEvent, setWindowTitle, subscription } from "../bridge/bridge";
import { usePageTabActions } from "../pages/pageTabActions";
import { useSettingsActions } from "../pages/settingsActions";
import { isTabPosition } from "../prefs/preferences";
import { command, reported, showFailure } from "../store/commands";
import { useShell, useShellFields, useShellState } from "../store/context";
import { windowTitle } from "../store/snapshot";
import { activeDisplayNameOf, activeInternalPageOf } from "../store/store";

/** Width the page view leaves free for the in-page downloads popover. */
export function reservedPopoverWidth(popoverOpen: boolean, nativeMode: boolean, innerWidth: number): number {
  if (!popoverOpen || nativeMode) return 0;
  return Math.min(360, Math.max(0, innerWidth - 24)) + 20;
}

export function useSettingsOpenReport(): void {
  const { reportCovered } = usePageTabActions();
  const { inShell, snapshotLoaded } = useShellFields("inShell", "snapshotLoaded");
  // Any internal page of the active tab covers the page slot.
  const covered = useShellState((state) => activeInternalPageOf(state) !== null);
  useEffect(() => {
    if (!inShell || !snapshotLoaded) return;
    void reportCovered(covered);
  }, [inShell, snapshotLoaded, covered, reportCovered]);
}

export function useWindowTitle(): void {
  const { store } = useShell();
  const inShell = useShellState((state) => state.inShell);
  const activeDisplayName = useShellState(activeDisplayNameOf);
  useEffect(() => {
    if (!inShell) return;
    void reported(store, () => setWindowTitle(windowTitle(activeDisplayName)));
  }, [inShell, activeDisplayName, store]);
}

export function useViewBounds(slotRef: RefObject<HTMLElement | null>): void {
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
      void command(store, "set_view_bounds", bounds, () => !cancelled);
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
  }, [inShell, downloadsPopoverOpen, nativeMode, slotRef, store]);
}

export function useTabPositionMenu(): void {
  const { store } = useShell();
  const { setTabPosition } = useSettingsActions();
  const { inShell, tabPosition, label } = useShellFields("inShell", "tabPosition", "label");
  useEffect(() => {
    if (!inShell) return;
    void command(store, "sync_tab_position_menu", { position: tabPosition });
  }, [inShell, tabPosition, store]);

  useEffect(() => {
    if (!inShell) return;
    return subscription(
      () =>
        listenEvent("browser://tab-position-menu", ({ payload }) => {
          if (!payload || payload.windowLabel !== label || !isTabPosition(payload.position)) return;
          setTabPosition(payload.position);
        }),
      (message) => showFailure(store, message),
    );
  }, [inShell, label, store, setTabPosition]);
}

export function usePageContextMenuFlag(): void {
  const { store } = useShell();
  const { inShell, snapshotLoaded, customPageContextMenu } = useShellFields(
    "inShell",
    "snapshotLoaded",
    "customPageContextMenu",
  );
  useEffect(() => {
    if (!inShell || !snapshotLoaded) return;
    void command(store, "set_page_context_menu_enabled", { enabled: customPageContextMenu });
  }, [inShell, snapshotLoaded, customPageContextMenu, store]);
}

/** Drops stored names and page roles of tabs that are no longer in this window. */
export function usePruneToTabs(): void {
  const { pruneToTabs } = usePageTabActions();
  const { snapshotLoaded, tabIds } = useShellFields("snapshotLoaded", "tabIds");
  const liveIds = useMemo(() => new Set(tabIds), [tabIds]);
  useEffect(() => {
    if (snapshotLoaded) pruneToTabs(liveIds);
  }, [snapshotLoaded, liveIds, pruneToTabs]);
}
