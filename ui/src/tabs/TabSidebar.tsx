// Placeholder for the tab sidebar: a plain list of the window's tabs. The
// tab tree (folders, pinned tabs, split pairs, drag and drop) replaces it.
import { Plus, X } from "lucide-react";
import type { ShellModel } from "../shell/useShellModel";
import { primaryModifierLabel } from "../shortcuts/shortcuts";
import { Button } from "../ui/Button";
import { Icon } from "../ui/Icon";

export function TabSidebar({ model }: { model: ShellModel }) {
  const { tabs, activeTabId, tabNames, sidebarWidth, sidebarCollapsed, tabPosition } = model;
  const detached = tabPosition === "top" || tabPosition === "bottom";
  return (
    <>
    {detached && <div className={`detached-tab-strip ${tabPosition}`} />}
    <aside
      className={sidebarCollapsed ? "sidebar collapsed" : "sidebar"}
      style={{ width: sidebarCollapsed ? 48 : sidebarWidth }}
      aria-label="Tabs"
    >
      <div className="brand-row">
        <span className="brand-mark" aria-hidden="true">
          Z
        </span>
        {!sidebarCollapsed && <span className="brand-name">Zuvo</span>}
      </div>
      <Button
        className="new-tab-row"
        label={`New tab (${primaryModifierLabel()}+T)`}
        onClick={() => void model.createTab()}
      >
        <Icon icon={Plus} size={15} />
        {!sidebarCollapsed && <span>New Tab</span>}
      </Button>
      <ul className="tab-list" role="list">
        {tabs.map((tab) => {
          const name = tabNames[tab.id] || tab.title || tab.url || "New Tab";
          return (
            <li key={tab.id} className={tab.id === activeTabId ? "tab-row is-selected" : "tab-row"}>
              <button
                type="button"
                className="tab-row-select"
                aria-current={tab.id === activeTabId ? "page" : undefined}
                title={name}
                onClick={() => void model.selectTab(tab.id)}
              >
                <span className="tab-title">{name}</span>
              </button>
              <button
                type="button"
                className="tab-close"
                aria-label={`Close ${name}`}
                title={`Close ${name}`}
                onClick={() => void model.closeTab(tab.id)}
              >
                <Icon icon={X} size={13} />
              </button>
            </li>
          );
        })}
      </ul>
    </aside>
    </>
  );
}
