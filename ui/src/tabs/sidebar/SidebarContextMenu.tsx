import { isBuilt } from "../../bridge/availability";
import * as Menu from "@radix-ui/react-dropdown-menu";
import { ChevronRight } from "lucide-react";
import { useEffect, useRef, useState, type ReactNode } from "react";
import { popupNativeMenu, type NativeMenuItem } from "../../bridge/bridge";
import type { SplitSide } from "../../bridge/types";
import { useShell, useShellFields } from "../../store/context";
import type { ContextMenuTarget } from "../../store/store";
import { Icon } from "../../ui/Icon";
import { isWebsite } from "../model/displayRows";
import { collectTabFolders, type TabTreeNode } from "../model/tabTree";
import { menuWidth } from "./common";
import { useSplitActions } from "../splitActions";
import { useTabActions } from "../tabActions";
import { useTreeActions } from "../treeActions";
import { useSidebarActions } from "./sidebarActions";
import { usePageToolActions } from "../../toolbar/pageToolActions";
import { showFailure } from "../../store/commands";

const SPLIT_SIDES: { id: string; side: SplitSide; text: string }[] = [
  { id: "split-left", side: "left", text: "Left" },
  { id: "split-right", side: "right", text: "Right" },
  { id: "split-top", side: "top", text: "Up" },
  { id: "split-bottom", side: "bottom", text: "Down" },
];

type SubList = "" | "split" | "group";

/** One entry of the menu, drawn in the page or by the desktop's own menu. */
type Entry =
  | { kind: "separator" }
  | { kind: "item"; id: string; text: string; disabled?: boolean; action: () => unknown }
  | { kind: "list"; id: SubList; text: string; label: string; disabled?: boolean; items: Entry[] };

let inPageInShell = false;

/** For the tests of the menu drawn in the page, which run with a stand-in for the shell. */
export function drawSidebarMenuInPage(inPage: boolean): void {
  inPageInShell = inPage;
}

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

function useMenuEntries(target: ContextMenuTarget): Entry[] {
  const { clearSplit, splitWith } = useSplitActions();
  const { closeTab } = useTabActions();
  const { dispatchTree, duplicateTab, newTabBelow, togglePin } = useTreeActions();
  const { startRename } = useSidebarActions();
  const { reloadTab } = usePageToolActions();
  const { tabs, pinnedTabs, tabTree, split } = useShellFields("tabs", "pinnedTabs", "tabTree", "split");
  const { id } = target;
  const item = (itemId: string, text: string, action: () => unknown, disabled = false): Entry => ({
    kind: "item",
    id: itemId,
    text,
    action,
    disabled,
  });
  if (target.type === "folder") {
    return [
      item("rename", "Rename", () => startRename(id)),
      item("delete-folder", "Delete folder", () => dispatchTree({ type: "folderUnwrapped", id }, true)),
    ];
  }
  const tab = tabs.find((candidate) => candidate.id === id);
  const website = tab ? isWebsite(tab.url) : false;
  const pinned = pinnedTabs.includes(id);
  const folders = collectTabFolders(tabTree as TabTreeNode[]);
  const inSplit = split !== null && (split.firstTabId === id || split.secondTabId === id);
  const splitItems: Entry[] = SPLIT_SIDES.map((entry) =>
    item(entry.id, entry.text, () => splitWith(entry.side, id), !isBuilt("split_tab")),
  );
  if (inSplit) splitItems.push(item("unsplit", "Unsplit from other tab", () => clearSplit()));
  return [
    item("rename", "Rename", () => startRename(id)),
    item("pin", pinned ? "Unpin" : "Pin", () => togglePin(id)),
    item("reload", "Reload", () => reloadTab(id), !website),
    item("new-below", "New tab below", () => newTabBelow(id)),
    item("duplicate", "Duplicate", () => duplicateTab(id)),
    { kind: "separator" },
    {
      kind: "list",
      id: "split",
      text: "Split",
      label: "Split",
      disabled: !website || (!isBuilt("split_tab") && !inSplit),
      items: splitItems,
    },
    {
      kind: "list",
      id: "group",
      text: "Move to group",
      label: "Move to group",
      disabled: folders.length === 0,
      items: folders.map((folder) =>
        item(`group-${folder.id}`, folder.title, () => dispatchTree({ type: "moved", id, folderId: folder.id }, true)),
      ),
    },
    { kind: "separator" },
    item("close", "Close tab", () => closeTab(id)),
  ];
}

/** The desktop's menu: drawn above the page views, kept on screen by the desktop. */
function nativeItems(entries: Entry[]): NativeMenuItem[] {
  return entries.map((entry) => {
    if (entry.kind === "separator") return { id: "", text: "", separator: true };
    if (entry.kind === "list")
      return { id: entry.id, text: entry.text, enabled: !entry.disabled, items: nativeItems(entry.items) };
    return { id: entry.id, text: entry.text, enabled: !entry.disabled };
  });
}

function findItem(entries: Entry[], id: string): Extract<Entry, { kind: "item" }> | undefined {
  for (const entry of entries) {
    if (entry.kind === "item" && entry.id === id) return entry;
    if (entry.kind === "list") {
      const found = findItem(entry.items, id);
      if (found) return found;
    }
  }
  return undefined;
}

// The targets whose desktop menu was asked for: an effect run twice asks once.
const nativeShown = new WeakSet<ContextMenuTarget>();

function NativeSidebarMenu({ target }: { target: ContextMenuTarget }) {
  const { store } = useShell();
  const { closeContextMenu } = useSidebarActions();
  const entries = useMenuEntries(target);
  const latest = useRef(entries);
  latest.current = entries;
  useEffect(() => {
    if (nativeShown.has(target)) return;
    nativeShown.add(target);
    // The desktop keeps its menu on screen: it opens right at the pointer, or below the row for the keyboard.
    const at = target.pointer ?? { x: target.x, y: target.y };
    // A newer opening has replaced this menu by the time it answers: that one stays.
    const close = () => {
      if (store.getState().contextMenu === target) closeContextMenu();
    };
    popupNativeMenu(at.x, at.y, nativeItems(latest.current), { selectFirst: target.byKeyboard === true }).then(
      (chosen) => {
        close();
        const entry = chosen ? findItem(latest.current, chosen) : undefined;
        if (entry && !entry.disabled) setTimeout(() => void entry.action(), 0);
      },
      (error) => {
        close();
        showFailure(store, error);
      },
    );
  }, [target, closeContextMenu, store]);
  return null;
}

/**
 * The menu of a tab or tab folder. In the shell it is the desktop's own menu,
 * which shows above the page views; elsewhere it is drawn in the page.
 */
export function SidebarContextMenu({ target }: { target: ContextMenuTarget }) {
  const { nativeMode } = useShellFields("nativeMode");
  return nativeMode && !inPageInShell ? <NativeSidebarMenu target={target} /> : <InPageSidebarMenu target={target} />;
}

/**
 * The menu drawn in the page. The sidebar decides where it opens (at the
 * pointer, or below the row for the keyboard, kept inside the window), so
 * the primitive's anchor sits at the window's corner and adds nothing.
 */
function InPageSidebarMenu({ target }: { target: ContextMenuTarget }) {
  const { closeContextMenu } = useSidebarActions();
  const entries = useMenuEntries(target);
  const content = useRef<HTMLDivElement | null>(null);
  const [open, setOpen] = useState<SubList>("");

  /** Every action closes the menu and runs once the menu is gone. */
  const run = (action: () => unknown) => () => {
    closeContextMenu();
    setTimeout(() => void action(), 0);
  };
  /** Shows or hides a list of further items; the menu stays open. */
  const toggle = (list: SubList) => (event: Event) => {
    event.preventDefault();
    setOpen((current) => (current === list ? "" : list));
  };

  const { id } = target;
  const draw = (entry: Entry, index: number): ReactNode => {
    if (entry.kind === "separator")
      return <Menu.Separator key={`separator-${index}`} className="sidebar-menu-separator" />;
    if (entry.kind === "item")
      return (
        <Item key={entry.id} id={entry.id} disabled={entry.disabled} onSelect={run(entry.action)}>
          {entry.text}
        </Item>
      );
    return [
      <Item
        key={entry.id}
        id={entry.id}
        disabled={entry.disabled}
        expanded={open === entry.id}
        onSelect={toggle(entry.id)}
      >
        {entry.text} <Icon icon={ChevronRight} size={12} />
      </Item>,
      open === entry.id && (
        <Menu.Group key={`${entry.id}-items`} aria-label={entry.label} className="sidebar-submenu">
          {entry.items.map(draw)}
        </Menu.Group>
      ),
    ];
  };
  const items = entries.map(draw);

  return (
    // Not modal: a press outside closes the menu and still reaches what it pressed.
    <Menu.Root open modal={false} onOpenChange={(isOpen) => !isOpen && closeContextMenu()}>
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
