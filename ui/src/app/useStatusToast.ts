// The status line over a website. The page view lies above the interface's own view and
// would hide a toast drawn here, so in the shell the core shows it above the page: it is sent
// whenever what it shows changes, and hidden (an empty message) when the page slot shows
// our own page or the line is empty.
import { useEffect, useRef } from "react";
import type { ShownTheme } from "../theme/useTheme";
import { command } from "../store/commands";
import { useShell, useShellFields, useShellState } from "../store/context";
import { activeInternalPageOf, activeTabOf, type ShellState } from "../store/store";

/** Whether the page slot shows the active tab's website, where the line is a toast. */
export function toastOverPageOf(state: ShellState): boolean {
  return state.inShell && activeInternalPageOf(state) === null && !!activeTabOf(state)?.url;
}

export function useNativeStatusToast(theme: ShownTheme): void {
  const { store } = useShell();
  const { nativeMode, statusMessage, captureProgress } = useShellFields(
    "nativeMode",
    "statusMessage",
    "captureProgress",
  );
  const overPage = useShellState(toastOverPageOf);
  const shown = nativeMode && overPage && (!!statusMessage || !!captureProgress);
  const completed = captureProgress?.completed;
  const total = captureProgress?.total;
  const dark = theme === "dark";
  // A reloaded interface may find the toast of its earlier document still shown: the first
  // report hides it; after that, only a toast we showed needs hiding.
  const showing = useRef(true);

  useEffect(() => {
    if (!shown && !showing.current) return;
    showing.current = shown;
    const args = shown ? { message: statusMessage, completed, total, dark } : { message: "", dark };
    void command(store, "set_status_toast", args);
  }, [shown, statusMessage, completed, total, dark, store]);

  useEffect(
    () => () => {
      // The window is going: nobody is left to read a failure.
      if (showing.current) void command(store, "set_status_toast", { message: "", dark: false }, () => false);
    },
    [store],
  );
}
