import { ChevronRight } from "lucide-react";
import { useEffect, useRef, useState, type KeyboardEvent as ReactKeyboardEvent, type ReactNode } from "react";
import { invokeCommand } from "../../bridge/bridge";
import type { SplitSide } from "../../bridge/types";
import { Icon } from "../../ui/Icon";
import { collectTabFolders } from "../model/tabTree";
import { useActions, useShellFields } from "../../shell/context";
import type { ContextMenuTarget } from "../../shell/store";
import { isWebsite } from "../model/displayRows";
import type { TabTreeNode } from "../model/tabTree";
import { menuWidth } from "./common";

const SPLIT_SIDES: { id: string; side: SplitSide; text: string }[] = [
  { id: "split-left", side: "left", text: "Left" },
  { id: "split-right", side: "right", text: "Right" },
  { id: "split-top", side: "top", text: "Up" },
  { id: "split-bottom", side: "bottom", text: "Down" },
];

type SubList = "" | "split" | "group";

function Item({
  id,
  onSelect,
  disabled = false,
  expanded,
  children,
}: {
  id: string;
  onSelect: () => void;
  disabled?: boolean;
  expanded?: boolean;
  children: ReactNode;
}) {
  return (
    <button
      type="button"
      role="menuitem"
      className="sidebar-menu-item"
      data-menu-id={id}
      disabled={disabled}
      aria-haspopup={expanded === undefined ? undefined : "menu"}
      aria-expanded={expanded}
      onClick={onSelect}
    >
      {children}
    </button>
  );
}

export function SidebarContextMenu({ target }: { target: ContextMenuTarget }) {
  const actions = useActions();
  const model = useShellFields("tabs", "pinnedTabs", "tabTree", "split");
  const panel = { ...actions, closeMenu: actions.closeContextMenu, dispatch: actions.dispatchTree };
  const menu = useRef<HTMLDivElement | null>(null);
  const [open, setOpen] = useState<SubList>("");

  useEffect(() => {
    menu.current?.querySelector<HTMLElement>('[role="menuitem"]:not(:disabled)')?.focus();
  }, []);

  useEffect(() => {
    const outside = (event: PointerEvent) => {
      if (menu.current && !menu.current.contains(event.target as Node)) panel.closeMenu();
    };
    const escape = (event: KeyboardEvent) => {
      if (event.key === "Escape") panel.closeMenu();
    };
    document.addEventListener("pointerdown", outside, true);
    document.addEventListener("keydown", escape);
    return () => {
      document.removeEventListener("pointerdown", outside, true);
      document.removeEventListener("keydown", escape);
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  /** Every action closes the menu and runs once the menu is gone. */
  const run = (action: () => unknown) => () => {
    panel.closeMenu();
    setTimeout(() => void action(), 0);
  };
  const toggle = (list: SubList) => () => setOpen((current) => (current === list ? "" : list));

  const moveFocus = (event: ReactKeyboardEvent) => {
    if (event.key !== "ArrowDown" && event.key !== "ArrowUp") return;
    event.preventDefault();
    const items = [...(menu.current?.querySelectorAll<HTMLElement>('[role="menuitem"]:not(:disabled)') ?? [])];
    const index = items.indexOf(document.activeElement as HTMLElement);
    const next = event.key === "ArrowDown" ? index + 1 : index - 1;
    items[(next + items.length) % items.length]?.focus();
  };

  const { id } = target;
  let items: ReactNode;
  if (target.type === "folder") {
    items = (
      <>
        <Item id="rename" onSelect={run(() => panel.startRename(id))}>Rename</Item>
        <Item id="delete-folder" onSelect={run(() => panel.dispatch({ type: "folderUnwrapped", id }, true))}>
          Delete folder
        </Item>
      </>
    );
  } else {
    const tab = model.tabs.find((candidate) => candidate.id === id);
    const website = tab ? isWebsite(tab.url) : false;
    const pinned = model.pinnedTabs.includes(id);
    const folders = collectTabFolders(model.tabTree as TabTreeNode[]);
    const inSplit = model.split !== null && (model.split.firstTabId === id || model.split.secondTabId === id);
    items = (
      <>
        <Item id="rename" onSelect={run(() => panel.startRename(id))}>Rename</Item>
        <Item id="pin" onSelect={run(() => panel.togglePin(id))}>{pinned ? "Unpin" : "Pin"}</Item>
        <Item
          id="reload"
          disabled={!website}
          onSelect={run(() => invokeCommand("reload", { tabId: id }).catch(actions.reportError))}
        >
          Reload
        </Item>
        <Item id="new-below" onSelect={run(() => panel.newTabBelow(id))}>New tab below</Item>
        <Item id="duplicate" onSelect={run(() => panel.duplicateTab(id))}>Duplicate</Item>
        <div role="separator" className="sidebar-menu-separator" />
        <Item id="split" disabled={!website} expanded={open === "split"} onSelect={toggle("split")}>
          Split <Icon icon={ChevronRight} size={12} />
        </Item>
        {open === "split" && (
          <div role="group" aria-label="Split" className="sidebar-submenu">
            {SPLIT_SIDES.map((entry) => (
              <Item key={entry.id} id={entry.id} onSelect={run(() => panel.splitWith(entry.side, id))}>
                {entry.text}
              </Item>
            ))}
            {inSplit && (
              <Item id="unsplit" onSelect={run(() => actions.clearSplit())}>
                Unsplit from other tab
              </Item>
            )}
          </div>
        )}
        <Item id="group" disabled={folders.length === 0} expanded={open === "group"} onSelect={toggle("group")}>
          Move to group <Icon icon={ChevronRight} size={12} />
        </Item>
        {open === "group" && (
          <div role="group" aria-label="Move to group" className="sidebar-submenu">
            {folders.map((folder) => (
              <Item
                key={folder.id}
                id={`group-${folder.id}`}
                onSelect={run(() => panel.dispatch({ type: "moved", id, folderId: folder.id }, true))}
              >
                {folder.title}
              </Item>
            ))}
          </div>
        )}
        <div role="separator" className="sidebar-menu-separator" />
        <Item id="close" onSelect={run(() => panel.closeTab(id))}>Close tab</Item>
      </>
    );
  }

  return (
    <div
      ref={menu}
      role="menu"
      aria-label={target.type === "folder" ? "Tab folder actions" : "Tab actions"}
      className="sidebar-context-menu"
      style={{ left: target.x, top: target.y + 2, width: menuWidth(window.innerWidth) }}
      onKeyDown={moveFocus}
    >
      {items}
    </div>
  );
}
