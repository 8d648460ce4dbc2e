import { useEffect } from "react";
import { PageSlot } from "./PageSlot";
import { Toolbar } from "../toolbar/Toolbar";
import { TabSidebar } from "../tabs/TabSidebar";
import { useTheme } from "../theme/useTheme";
import {
  usePageContextMenuFlag,
  usePruneToTabs,
  useSettingsOpenReport,
  useTabPositionMenu,
  useWindowTitle,
} from "./useCoreReports";
import { ShellProvider, useShell, useShellFields } from "../store/context";
import { writeAllPreferences } from "../store/store";
import { useStartup } from "./useStartup";
import { useNativeStatusToast } from "./useStatusToast";
import { useWindowKeys } from "./useWindowKeys";
import { useBookmarkPersistence } from "../bookmarks/useBookmarks";
import { useHistorySearch } from "../pages/HistoryPage";

/** One browser window's interface. */
export function BrowserShell() {
  return (
    <ShellProvider>
      <BrowserWindow />
    </ShellProvider>
  );
}

/** What follows the active tab, apart: a switch then does not draw the whole window again. */
function ActiveTabReports() {
  useWindowTitle();
  usePruneToTabs();
  return null;
}

function BrowserWindow() {
  const { store } = useShell();
  const { theme, tabPosition, sidebarSide, sidebarCollapsed } = useShellFields(
    "theme",
    "tabPosition",
    "sidebarSide",
    "sidebarCollapsed",
  );
  // What was stored goes back normalised once the window is up.
  useEffect(() => writeAllPreferences(store.getState()), [store]);
  const shownTheme = useTheme(theme);
  useStartup();
  useSettingsOpenReport();
  useHistorySearch();
  useTabPositionMenu();
  usePageContextMenuFlag();
  useWindowKeys();
  useBookmarkPersistence();
  useNativeStatusToast(shownTheme);

  return (
    <div
      className="browser-shell"
      data-tab-position={tabPosition}
      data-sidebar-side={sidebarSide}
      data-sidebar-collapsed={sidebarCollapsed ? "true" : "false"}
    >
      <ActiveTabReports />
      <TabSidebar />
      <main className="browser-main">
        <Toolbar />
        <PageSlot />
      </main>
    </div>
  );
}
