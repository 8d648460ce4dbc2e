// The window's tab panel: in the sidebar on the left or right (behind a
// Tabs/Bookmarks switcher), or in a strip across the top or bottom.
import { PanelLeftClose, PanelLeftOpen } from "lucide-react";
import type { KeyboardEvent } from "react";
import { BookmarkManager } from "../bookmarks/BookmarkManager";
import { useShellFields } from "../store/context";
import { useSidebarActions } from "./sidebar/sidebarActions";
import { Icon } from "../ui/Icon";
import { CollapsedRail } from "./sidebar/CollapsedRail";
import { SidebarContextMenu } from "./sidebar/SidebarContextMenu";
import type { OpenMenu } from "./sidebar/common";
import { TabManager } from "./sidebar/TabManager";
import { useTabIcons } from "./sidebar/useTabIcons";
import { WidthHandle } from "./sidebar/WidthHandle";
import { useTabTreeSync } from "./useTabTreeSync";
import "./tabSidebar.css";

/** The context-menu key or Shift+F10 on a tab, pinned tab or folder opens its menu below it. */
function menuKeyHandler(openMenu: OpenMenu) {
  return (event: KeyboardEvent) => {
    if (event.key !== "ContextMenu" && !(event.shiftKey && event.key === "F10")) return;
    const element = (event.target as HTMLElement).closest?.("[data-tab-node-id],[data-tab-id]");
    if (!element) return;
    const id = element.getAttribute("data-tab-node-id") ?? element.getAttribute("data-tab-id") ?? "";
    const rect = element.getBoundingClientRect();
    event.preventDefault();
    openMenu(id, rect.left + 12, rect.bottom, { byKeyboard: true });
  };
}

/** Keeps the tree and the icons in step with the tabs, apart: a switch does not draw the sidebar again. */
function TabSync() {
  useTabTreeSync();
  useTabIcons();
  return null;
}

export function TabSidebar() {
  const actions = useSidebarActions();
  const { tabPosition, sidebarCollapsed, sidebarWidth, sidebarPanel, contextMenu } = useShellFields(
    "tabPosition",
    "sidebarCollapsed",
    "sidebarWidth",
    "sidebarPanel",
    "contextMenu",
  );
  const horizontal = tabPosition === "top" || tabPosition === "bottom";
  const onMenuKey = menuKeyHandler(actions.openContextMenu);

  let content = null;
  if (!sidebarCollapsed) {
    content = horizontal ? (
      <BookmarkManager />
    ) : (
      <>
        <div role="tablist" aria-label="Sidebar panels" className="sidebar-switcher">
          {(["tabs", "bookmarks"] as const).map((name) => (
            <button
              key={name}
              type="button"
              role="tab"
              aria-selected={sidebarPanel === name}
              className={sidebarPanel === name ? "sidebar-switch is-selected" : "sidebar-switch"}
              onClick={() => actions.showPanel(name)}
            >
              {name === "tabs" ? "Tabs" : "Bookmarks"}
            </button>
          ))}
        </div>
        {sidebarPanel === "tabs" ? <TabManager orientation="vertical" /> : <BookmarkManager />}
      </>
    );
  } else if (!horizontal) {
    content = <CollapsedRail />;
  }

  return (
    <>
      <TabSync />
      {horizontal && (
        <div className={`detached-tab-strip ${tabPosition}`} role="region" aria-label="Open tabs" onKeyDown={onMenuKey}>
          <TabManager orientation="horizontal" />
        </div>
      )}
      <aside
        className={["sidebar", sidebarCollapsed && "collapsed", horizontal && "tabs-detached"]
          .filter(Boolean)
          .join(" ")}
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
            onClick={() => actions.toggleCollapsed()}
          >
            <Icon icon={sidebarCollapsed ? PanelLeftOpen : PanelLeftClose} size={15} />
          </button>
        </div>
        <div className="sidebar-content">{content}</div>
        {!sidebarCollapsed && <WidthHandle />}
      </aside>
      {contextMenu && (
        <SidebarContextMenu key={`${contextMenu.id}:${contextMenu.x}:${contextMenu.y}`} target={contextMenu} />
      )}
    </>
  );
}
