// The window's tab panel: in the sidebar on the left or right (behind a
// Tabs/Bookmarks switcher), or in a strip across the top or bottom.
import { PanelLeftClose, PanelLeftOpen } from "lucide-react";
import type { KeyboardEvent } from "react";
import type { ShellModel } from "../shell/useShellModel";
import { Icon } from "../ui/Icon";
import { CollapsedRail } from "./sidebar/CollapsedRail";
import { SidebarContextMenu } from "./sidebar/SidebarContextMenu";
import { TabManager } from "./sidebar/TabManager";
import { useTabIcons } from "./sidebar/useTabIcons";
import { WidthHandle } from "./sidebar/WidthHandle";
import { useTabPanel, type TabPanel } from "./useTabPanel";
import "./tabSidebar.css";

/** The context-menu key or Shift+F10 on a tab, pinned tab or folder opens its menu below it. */
function menuKeyHandler(panel: TabPanel) {
  return (event: KeyboardEvent) => {
    if (event.key !== "ContextMenu" && !(event.shiftKey && event.key === "F10")) return;
    const element = (event.target as HTMLElement).closest?.("[data-tab-node-id],[data-tab-id]");
    if (!element) return;
    const id = element.getAttribute("data-tab-node-id") ?? element.getAttribute("data-tab-id") ?? "";
    const rect = element.getBoundingClientRect();
    event.preventDefault();
    panel.openMenu(id, rect.left + 12, rect.bottom);
  };
}

function BookmarksPanelSlot() {
  return <section className="bookmarks-panel" aria-label="Bookmarks" />;
}

export function TabSidebar({ model }: { model: ShellModel }) {
  const panel = useTabPanel(model);
  const forgetIcon = useTabIcons(model);
  const { tabPosition, sidebarCollapsed, sidebarWidth, setSidebarCollapsed } = model;
  const horizontal = tabPosition === "top" || tabPosition === "bottom";
  const onMenuKey = menuKeyHandler(panel);

  let content = null;
  if (!sidebarCollapsed) {
    content = horizontal ? (
      <BookmarksPanelSlot />
    ) : (
      <>
        <div role="tablist" aria-label="Sidebar panels" className="sidebar-switcher">
          {(["tabs", "bookmarks"] as const).map((name) => (
            <button
              key={name}
              type="button"
              role="tab"
              aria-selected={panel.panel === name}
              className={panel.panel === name ? "sidebar-switch is-selected" : "sidebar-switch"}
              onClick={() => panel.setPanel(name)}
            >
              {name === "tabs" ? "Tabs" : "Bookmarks"}
            </button>
          ))}
        </div>
        {panel.panel === "tabs" ? (
          <TabManager panel={panel} orientation="vertical" onImageError={forgetIcon} />
        ) : (
          <BookmarksPanelSlot />
        )}
      </>
    );
  } else if (!horizontal) {
    content = <CollapsedRail panel={panel} onImageError={forgetIcon} />;
  }

  return (
    <>
      {horizontal && (
        <div className={`detached-tab-strip ${tabPosition}`} role="region" aria-label="Open tabs" onKeyDown={onMenuKey}>
          <TabManager panel={panel} orientation="horizontal" onImageError={forgetIcon} />
        </div>
      )}
      <aside
        className={sidebarCollapsed ? "sidebar collapsed" : "sidebar"}
        style={{ width: sidebarCollapsed ? 48 : sidebarWidth }}
        aria-label="Sidebar"
        onKeyDown={onMenuKey}
      >
        <div className="brand-row">
          <span className="brand-mark" aria-hidden="true">
            Z
          </span>
          {!sidebarCollapsed && <span className="brand-name">Zuvo</span>}
          <button
            type="button"
            className="button-base sidebar-collapse"
            aria-label={sidebarCollapsed ? "Expand sidebar" : "Collapse sidebar"}
            title={sidebarCollapsed ? "Expand sidebar" : "Collapse sidebar"}
            onClick={() => setSidebarCollapsed((collapsed) => !collapsed)}
          >
            <Icon icon={sidebarCollapsed ? PanelLeftOpen : PanelLeftClose} size={15} />
          </button>
        </div>
        <div className="sidebar-content">{content}</div>
        {!sidebarCollapsed && <WidthHandle model={model} />}
      </aside>
      {panel.menu && <SidebarContextMenu key={`${panel.menu.id}:${panel.menu.x}:${panel.menu.y}`} panel={panel} target={panel.menu} />}
    </>
  );
}
