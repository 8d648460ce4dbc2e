import { useEffect } from "react";
import { isMacPlatform, shortcutForKeyEvent } from "../shortcuts/shortcuts";
import { SIDEBAR_MAX_WIDTH, SIDEBAR_MIN_WIDTH } from "../prefs/preferences";
import { execute } from "../actions/registry";
import { useShell } from "../store/context";
import { sidebarActions } from "../tabs/sidebar/sidebarActions";
import { pageToolActions } from "../toolbar/pageToolActions";

const SIZER_STEP = 12;

/** The window's one key handler: sizer arrows, Escape for the find bar, then the actions' keys. */
export function useWindowKeys(): void {
  const shell = useShell();
  useEffect(() => {
    const { store } = shell;
    const sidebar = sidebarActions(shell);
    const mac = isMacPlatform();
    const onKeyDown = (event: KeyboardEvent) => {
      const target = event.target instanceof Element ? event.target : null;
      if (target?.closest("[data-sidebar-sizer]")) {
        if (event.key === "ArrowLeft") {
          event.preventDefault();
          sidebar.setWidth((width) => Math.max(SIDEBAR_MIN_WIDTH, width - SIZER_STEP));
        } else if (event.key === "ArrowRight") {
          event.preventDefault();
          sidebar.setWidth((width) => Math.min(SIDEBAR_MAX_WIDTH, width + SIZER_STEP));
        }
      }
      if (event.key === "Escape" && store.getState().findOpen) {
        pageToolActions(shell).closeFindBar();
        return;
      }
      const action = shortcutForKeyEvent(event, mac);
      if (action) {
        event.preventDefault();
        void execute(shell, action, "keyboard");
      }
    };
    window.addEventListener("keydown", onKeyDown);
    return () => window.removeEventListener("keydown", onKeyDown);
  }, [shell]);
}
