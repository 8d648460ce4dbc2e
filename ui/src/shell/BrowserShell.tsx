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
import { useShellModel } from "./useShellModel";
import { useStartup } from "./useStartup";
import { useWindowKeys } from "./useWindowKeys";
import { useBookmarkPersistence } from "../bookmarks/useBookmarks";

/** One browser window's interface. */
export function BrowserShell() {
  const model = useShellModel();
  useTheme(model.theme);
  useStartup(model);
  useSettingsOpenReport(model);
  useWindowTitle(model);
  useTabPositionMenu(model);
  usePageContextMenuFlag(model);
  usePruneToTabs(model);
  useWindowKeys(model);
  useBookmarkPersistence(model);

  const { tabPosition, sidebarSide, sidebarCollapsed } = model;
  return (
    <div
      className="browser-shell"
      data-tab-position={tabPosition}
      data-sidebar-side={sidebarSide}
      data-sidebar-collapsed={sidebarCollapsed ? "true" : "false"}
    >
      <TabSidebar model={model} />
      <main className="browser-main">
        <Toolbar model={model} />
        <PageSlot model={model} />
      </main>
    </div>
  );
}
