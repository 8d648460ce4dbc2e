// What the window keeps telling the core: whether an internal page covers
// the page slot, the window title, the page slot's bounds, the tab position
// for the menu and the page context-menu flag.
import { useEffect, type RefObject } from "react";
import {
  invokeCommand,
  listenEvent,
  setWindowTitle,
  subscription,
} from "../bridge/bridge";
import { isTabPosition } from "../prefs/preferences";
import { windowTitle } from "./snapshot";
import type { ShellModel } from "./useShellModel";

/** Width the page view leaves free for the in-page downloads popover. */
export function reservedPopoverWidth(popoverOpen: boolean, nativeMode: boolean, innerWidth: number): number {
  if (!popoverOpen || nativeMode) return 0;
  return Math.min(360, Math.max(0, innerWidth - 24)) + 20;
}

export function useSettingsOpenReport(model: ShellModel): void {
  const { inShell, snapshotLoaded, activeTabId, historyTabs, settingsTabs, shortcutsTabs, downloadsTabs } = model;
  const inHistory = historyTabs.includes(activeTabId);
  const inSettings = settingsTabs.includes(activeTabId);
  const inShortcuts = shortcutsTabs.includes(activeTabId);
  const inDownloads = downloadsTabs.includes(activeTabId);
  const { reportError } = model;
  useEffect(() => {
    if (!inShell || !snapshotLoaded) return;
    const open = inHistory || inSettings || inShortcuts || inDownloads;
    invokeCommand("set_settings_open", { open }).catch(reportError);
  }, [inShell, snapshotLoaded, inHistory, inSettings, inShortcuts, inDownloads, reportError]);
}

export function useWindowTitle(model: ShellModel): void {
  const { inShell, activeDisplayName, reportError } = model;
  useEffect(() => {
    if (!inShell) return;
    setWindowTitle(windowTitle(activeDisplayName)).catch(reportError);
  }, [inShell, activeDisplayName, reportError]);
}

export function useViewBounds(model: ShellModel, slotRef: RefObject<HTMLElement | null>): void {
  const { inShell, downloadsPopoverOpen, nativeMode, reportError } = model;
  useEffect(() => {
    const slot = slotRef.current;
    if (!inShell || !slot) return;
    let cancelled = false;
    const report = () => {
      if (cancelled) return;
      const rect = slot.getBoundingClientRect();
      const reserved = reservedPopoverWidth(downloadsPopoverOpen, nativeMode, window.innerWidth);
      const bounds = {
        x: rect.left,
        y: rect.top,
        width: Math.max(1, rect.width - reserved),
        height: rect.height,
      };
      invokeCommand("set_view_bounds", bounds).catch((error) => !cancelled && reportError(error));
    };
    const observer = typeof ResizeObserver === "undefined" ? null : new ResizeObserver(report);
    observer?.observe(slot);
    window.addEventListener("resize", report);
    report();
    return () => {
      cancelled = true;
      observer?.disconnect();
      window.removeEventListener("resize", report);
    };
  }, [inShell, downloadsPopoverOpen, nativeMode, reportError, slotRef]);
}

export function useTabPositionMenu(model: ShellModel): void {
  const { inShell, tabPosition, reportError, label, setTabPosition, setSidebarSide } = model;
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
          setTabPosition(position);
          if (position === "left" || position === "right") setSidebarSide(position);
        }),
      reportError,
    );
  }, [inShell, label, reportError, setTabPosition, setSidebarSide]);
}

export function usePageContextMenuFlag(model: ShellModel): void {
  const { inShell, snapshotLoaded, customPageContextMenu, reportError } = model;
  useEffect(() => {
    if (!inShell || !snapshotLoaded) return;
    invokeCommand("set_page_context_menu_enabled", { enabled: customPageContextMenu }).catch(reportError);
  }, [inShell, snapshotLoaded, customPageContextMenu, reportError]);
}

/** Drops stored names and page roles of tabs that are no longer in this window. */
export function usePruneToTabs(model: ShellModel): void {
  const { snapshotLoaded, liveIds, setTabNames, setHistoryTabs, setSettingsTabs, setShortcutsTabs } = model;
  useEffect(() => {
    if (!snapshotLoaded) return;
    const keep = (list: string[]) => (list.every((id) => liveIds.has(id)) ? list : list.filter((id) => liveIds.has(id)));
    setHistoryTabs(keep);
    setSettingsTabs(keep);
    setShortcutsTabs(keep);
    setTabNames((names) => {
      const ids = Object.keys(names);
      if (ids.every((id) => liveIds.has(id))) return names;
      return Object.fromEntries(Object.entries(names).filter(([id]) => liveIds.has(id)));
    });
  }, [snapshotLoaded, liveIds, setTabNames, setHistoryTabs, setSettingsTabs, setShortcutsTabs]);
}
