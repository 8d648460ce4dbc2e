import { isBuilt } from "../../bridge/availability";
import * as Menu from "@radix-ui/react-dropdown-menu";
import { ChevronRight } from "lucide-react";
import { useRef, useState, type ReactNode } from "react";
import { invokeCommand } from "../../bridge/bridge";
import type { SplitSide } from "../../bridge/types";
import { useActions, useShellFields } from "../../shell/context";
import type { ContextMenuTarget } from "../../shell/store";
import { Icon } from "../../ui/Icon";
import { isWebsite } from "../model/displayRows";
import { collectTabFolders, type TabTreeNode } from "../model/tabTree";
import { menuWidth } from "./common";

const SPLIT_SIDES: { id: string; side: SplitSide; text: string }[] = [
  { id: "split-left", side: "left", text: "Left" },
  { id: "split-right", side: "right", text: "Right" },
  { id: "split-top", side: "top", text: "Up" },
  { id: "split-bottom", side: "bottom", text: "Down" },
];

type SubList = "" | "split" | "group";

const ENABLED_ITEM = '[role="menuitem"]:not([data-disabled])';

function Item({
  id,
  onSelect,
  disabled = false,
  expanded,
  children,
}: {
  id: string;
  onSelect: (event: Event) => void;
  disabled?: boolean;
  /** For an item that shows a list of further items below itself. */
  expanded?: boolean;
  children: ReactNode;
}) {
  return (
    <Menu.Item
      asChild
      disabled={disabled}
      onSelect={onSelect}
      // A press that began elsewhere (the right button that opened the menu)
      // selects nothing when it is let go over an item.
      onPointerUp={(event) => event.preventDefault()}
    >
      <button
        type="button"
        className="sidebar-menu-item"
        data-menu-id={id}
        disabled={disabled}
        aria-haspopup={expanded === undefined ? undefined : "menu"}
        aria-expanded={expanded}
      >
        {children}
      </button>
    </Menu.Item>
  );
}

/** The row a menu belongs to, to give the focus back to when the menu closes. */
function rowOf(id: string): HTMLElement | null {
  const escaped = CSS.escape(id);
  return document.querySelector<HTMLElement>(`[data-tab-node-id="${escaped}"],[data-tab-id="${escaped}"]`);
}

/**
 * The menu of a tab or tab folder. The sidebar decides where it opens (at
 * the pointer, or below the row for the keyboard, kept inside the window),
 * so the primitive's anchor sits at the window's corner and adds nothing.
 */
export function SidebarContextMenu({ target }: { target: ContextMenuTarget }) {
  const actions = useActions();
  const { tabs, pinnedTabs, tabTree, split } = useShellFields("tabs", "pinnedTabs", "tabTree", "split");
  const content = useRef<HTMLDivElement | null>(null);
  const [open, setOpen] = useState<SubList>("");

  /** Every action closes the menu and runs once the menu is gone. */
  const run = (action: () => unknown) => () => {
    actions.closeContextMenu();
    setTimeout(() => void action(), 0);
  };
  /** Shows or hides a list of further items; the menu stays open. */
  const toggle = (list: SubList) => (event: Event) => {
    event.preventDefault();
    setOpen((current) => (current === list ? "" : list));
  };

  const { id } = target;
  let items: ReactNode;
  if (target.type === "folder") {
    items = (
      <>
        <Item id="rename" onSelect={run(() => actions.startRename(id))}>
          Rename
        </Item>
        <Item id="delete-folder" onSelect={run(() => actions.dispatchTree({ type: "folderUnwrapped", id }, true))}>
          Delete folder
        </Item>
      </>
    );
  } else {
    const tab = tabs.find((candidate) => candidate.id === id);
    const website = tab ? isWebsite(tab.url) : false;
    const pinned = pinnedTabs.includes(id);
    const folders = collectTabFolders(tabTree as TabTreeNode[]);
    const inSplit = split !== null && (split.firstTabId === id || split.secondTabId === id);
    items = (
      <>
        <Item id="rename" onSelect={run(() => actions.startRename(id))}>
          Rename
        </Item>
        <Item id="pin" onSelect={run(() => actions.togglePin(id))}>
          {pinned ? "Unpin" : "Pin"}
        </Item>
        <Item
          id="reload"
          disabled={!website}
          onSelect={run(() => invokeCommand("reload", { tabId: id }).catch(actions.reportError))}
        >
          Reload
        </Item>
        <Item id="new-below" onSelect={run(() => actions.newTabBelow(id))}>
          New tab below
        </Item>
        <Item id="duplicate" onSelect={run(() => actions.duplicateTab(id))}>
          Duplicate
        </Item>
        <Menu.Separator className="sidebar-menu-separator" />
        <Item
          id="split"
          disabled={!website || (!isBuilt("split_tab") && !inSplit)}
          expanded={open === "split"}
          onSelect={toggle("split")}
        >
          Split <Icon icon={ChevronRight} size={12} />
        </Item>
        {open === "split" && (
          <Menu.Group aria-label="Split" className="sidebar-submenu">
            {SPLIT_SIDES.map((entry) => (
              <Item
                key={entry.id}
                id={entry.id}
                disabled={!isBuilt("split_tab")}
                onSelect={run(() => actions.splitWith(entry.side, id))}
              >
                {entry.text}
              </Item>
            ))}
            {inSplit && (
              <Item id="unsplit" onSelect={run(() => actions.clearSplit())}>
                Unsplit from other tab
              </Item>
            )}
          </Menu.Group>
        )}
        <Item id="group" disabled={folders.length === 0} expanded={open === "group"} onSelect={toggle("group")}>
          Move to group <Icon icon={ChevronRight} size={12} />
        </Item>
        {open === "group" && (
          <Menu.Group aria-label="Move to group" className="sidebar-submenu">
            {folders.map((folder) => (
              <Item
                key={folder.id}
                id={`group-${folder.id}`}
                onSelect={run(() => actions.dispatchTree({ type: "moved", id, folderId: folder.id }, true))}
              >
                {folder.title}
              </Item>
            ))}
          </Menu.Group>
        )}
        <Menu.Separator className="sidebar-menu-separator" />
        <Item id="close" onSelect={run(() => actions.closeTab(id))}>
          Close tab
        </Item>
      </>
    );
  }

  return (
    // Not modal: a press outside closes the menu and still reaches what it pressed.
    <Menu.Root open modal={false} onOpenChange={(isOpen) => !isOpen && actions.closeContextMenu()}>
      <Menu.Trigger asChild>
        <span className="sidebar-menu-anchor" aria-hidden="true" tabIndex={-1} />
      </Menu.Trigger>
      <Menu.Portal>
        <Menu.Content
          ref={content}
          aria-label={target.type === "folder" ? "Tab folder actions" : "Tab actions"}
          // Named by its label: the anchor has no text to name it by.
          aria-labelledby={undefined}
          className="sidebar-context-menu"
          style={{ left: target.x, top: target.y + 2, width: menuWidth(window.innerWidth) }}
          side="bottom"
          align="start"
          sideOffset={0}
          avoidCollisions={false}
          loop
          onFocus={(event) => {
            // However it was opened, the menu starts on its first item.
            if (event.target === event.currentTarget)
              content.current?.querySelector<HTMLElement>(ENABLED_ITEM)?.focus();
          }}
          onCloseAutoFocus={(event) => {
            // Back to the row the menu belongs to, unless its action moved the focus on.
            event.preventDefault();
            const active = document.activeElement;
            if (!active || active === document.body) rowOf(id)?.focus();
          }}
        >
          {items}
        </Menu.Content>
      </Menu.Portal>
    </Menu.Root>
  );
}
