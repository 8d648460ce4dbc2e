import { act, cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { FakeCore, splitLayout } from "../test/fakeBridge";
import { invokeCommand } from "../bridge/bridge";
import type { NativeMenuItem } from "../bridge/bridge";
import { BrowserShell } from "../app/BrowserShell";
import { forgetWindowTabs } from "./model/windowShare";
import { drawSidebarMenuInPage } from "./sidebar/SidebarContextMenu";

let core: FakeCore;

beforeEach(() => {
  forgetWindowTabs();
  // The fake core refuses an order that names a tab twice, as the real one does.
  core = new FakeCore().install();
  // The menu as drawn in the page; "the desktop's menu" below runs the shell's own.
  drawSidebarMenuInPage(true);
});

afterEach(() => {
  drawSidebarMenuInPage(false);
  core.uninstall();
});

async function startWith(...titles: string[]) {
  for (const title of titles) core.addTab({ title, url: `https://${title.toLowerCase()}.test/` });
  const user = userEvent.setup();
  render(<BrowserShell />);
  await waitFor(() => expect(core.callsTo("get_downloads")).toHaveLength(1));
  await screen.findByRole("treeitem", { name: titles[0] });
  return user;
}

const tree = () => screen.getByRole("tree", { name: "Open tabs" });
const item = (name: string) => within(tree()).getByRole("treeitem", { name });
const itemNames = () =>
  within(tree())
    .queryAllByRole("treeitem")
    .map((node) => node.getAttribute("aria-label"));
const storedTree = () => JSON.parse(localStorage.getItem("browser.tabTree") ?? "[]");
const lastOrder = () => core.callsTo("reorder_tabs").at(-1)?.tabIds;

async function chooseFromMenu(user: ReturnType<typeof userEvent.setup>, rowName: string, ...items: string[]) {
  fireEvent.contextMenu(item(rowName), { clientX: 40, clientY: 60 });
  const menu = await screen.findByRole("menu");
  for (const text of items) await user.click(within(menu).getByRole("menuitem", { name: text }));
}

function selectTab(id: string) {
  core.tabs.forEach((tab) => (tab.active = tab.id === id));
  core.activeTabId = id;
  return core.snapshot();
}

async function makeFolder(user: ReturnType<typeof userEvent.setup>, title: string) {
  await user.click(screen.getByRole("button", { name: "Create tab folder" }));
  const field = screen.getByRole("textbox", { name: "Tab folder name" });
  await user.clear(field);
  await user.type(field, `${title}{Enter}`);
  return screen.findByRole("treeitem", { name: `Folder ${title}` });
}

describe("rows", () => {
  it("selects a tab by click and closes it with its close button", async () => {
    const user = await startWith("Mail", "News");
    expect(item("Mail")).toHaveAttribute("aria-current", "page");
    await user.click(item("News"));
    await waitFor(() => expect(item("News")).toHaveAttribute("aria-current", "page"));
    expect(item("Mail")).not.toHaveAttribute("aria-current");
    // The number of the snapshot start-up fetched.
    expect(core.callsTo("select_tab")).toEqual([{ tabId: "tab-2", knownRevision: 1 }]);

    await user.click(screen.getByRole("button", { name: "Close Mail" }));
    await waitFor(() => expect(itemNames()).toEqual(["News"]));
    expect(core.callsTo("close_tab")).toEqual([{ tabId: "tab-1" }]);
    expect(core.callsTo("select_tab")).toHaveLength(1);
  });

  it("applies a switch's change to the tabs it holds, and fetches them whole when it missed a snapshot", async () => {
    const user = await startWith("Mail", "News", "Docs");
    const getState = () => core.callsTo("get_browser_state").length;
    const fetched = getState();
    // Held numbered from the start: each switch comes back as what changed.
    await user.click(item("News"));
    await waitFor(() => expect(item("News")).toHaveAttribute("aria-current", "page"));
    await user.click(item("Docs"));
    await waitFor(() => expect(item("Docs")).toHaveAttribute("aria-current", "page"));
    expect(item("News")).not.toHaveAttribute("aria-current");
    const [, second] = core.callsTo("select_tab");
    expect(second.knownRevision).toBeGreaterThan(0);
    expect(getState()).toBe(fetched);

    // A change from a snapshot this window never held: the whole one is fetched instead.
    core.handle("select_tab", ({ tabId }) => {
      core.tabs.forEach((tab) => (tab.active = tab.id === tabId));
      core.activeTabId = tabId;
      core.tabs[0].title = "Mail (3)";
      return { revision: 500, baseRevision: 499, activeTabId: tabId, changedTabs: [] };
    });
    await user.click(item("Mail"));
    await waitFor(() => expect(item("Mail (3)")).toHaveAttribute("aria-current", "page"));
    expect(getState()).toBe(fetched + 1);
    expect(item("Docs")).not.toHaveAttribute("aria-current");
  });

  it("applies the core's report of what changed, and fetches the tabs whole after a report it missed", async () => {
    await startWith("Mail", "News");
    const getState = () => core.callsTo("get_browser_state").length;
    const fetched = getState();
    // The core reports a tab's new title as that one tab.
    core.tabs[1].title = "News (2)";
    core.tabs[1].loading = true;
    await act(() => invokeCommand("stop_loading", { tabId: "tab-2" }));
    await waitFor(() => expect(itemNames()).toEqual(["Mail", "News (2)"]));
    expect(getState()).toBe(fetched);

    // A report from a snapshot this window never held: the whole one is fetched instead.
    core.tabs[0].title = "Mail (5)";
    act(() =>
      core.emit("browser://tabs-changed", { revision: 900, baseRevision: 899, activeTabId: "tab-1", changedTabs: [] }),
    );
    await waitFor(() => expect(itemNames()).toEqual(["Mail (5)", "News (2)"]));
    expect(getState()).toBe(fetched + 1);
    expect(item("Mail (5)")).toHaveAttribute("aria-current", "page");
  });

  it("brings the active tab's row into view when another tab becomes active, in the sidebar and the strip", async () => {
    const scrolled: string[] = [];
    const original = Element.prototype.scrollIntoView;
    Element.prototype.scrollIntoView = function (this: Element) {
      scrolled.push(this.getAttribute("data-tab-id") ?? "");
    };
    try {
      const user = await startWith("Mail", "News", "Maps");
      await user.click(item("Maps"));
      await waitFor(() => expect(scrolled.at(-1)).toBe("tab-3"));
      act(() => core.emit("browser://tabs-changed", selectTab("tab-2")));
      await waitFor(() => expect(scrolled.at(-1)).toBe("tab-2"));
      // A new tab's row is scrolled to once it is in the tree.
      await user.click(screen.getByRole("button", { name: /^Tab/ }));
      await waitFor(() => expect(scrolled.at(-1)).toBe("tab-4"));
      cleanup();

      // A list that comes up (the strip, once the tabs move there) scrolls to the active row.
      scrolled.length = 0;
      localStorage.setItem("browser.tabPosition", "top");
      selectTab("tab-3");
      render(<BrowserShell />);
      await waitFor(() => expect(scrolled).toContain("tab-3"));
    } finally {
      Element.prototype.scrollIntoView = original;
    }
  });

  it.each([
    ["Enter saves", "Inbox{Enter}", "Inbox"],
    ["Escape cancels", "Inbox{Escape}", "Mail"],
    ["blanks remove the custom name", "   {Enter}", "Mail"],
  ])("renames a tab: %s", async (_name, typed, shown) => {
    localStorage.setItem("browser.tabNames", JSON.stringify({ "tab-1": "Mail" }));
    const user = await startWith("Mail");
    await user.dblClick(within(item("Mail")).getByText("Mail"));
    const field = screen.getByRole("textbox", { name: "Tab name" });
    expect(field).toHaveFocus();
    expect(field).toHaveValue("Mail");
    await user.clear(field);
    await user.type(field, typed);
    expect(await screen.findByRole("treeitem", { name: shown })).toBeInTheDocument();
    expect(screen.queryByRole("textbox", { name: "Tab name" })).toBeNull();
  });

  it("saves a rename when the field loses focus, and the name is stored", async () => {
    const user = await startWith("Mail");
    await user.dblClick(within(item("Mail")).getByText("Mail"));
    const field = screen.getByRole("textbox", { name: "Tab name" });
    await user.clear(field);
    await user.type(field, "Inbox");
    act(() => field.blur());
    await screen.findByRole("treeitem", { name: "Inbox" });
    await waitFor(() => expect(JSON.parse(localStorage.getItem("browser.tabNames")!)).toEqual({ "tab-1": "Inbox" }));
  });
});

describe("a long list", () => {
  // The sidebar's list and the strip across the top, each in a box of a few rows, of rows whose
  // length the style sheet gives.
  const layouts = [
    { position: "left", box: "clientHeight", scroller: "tab-tree", length: "offsetHeight", size: 34, gap: 2 },
    { position: "top", box: "clientWidth", scroller: "tab-manager", length: "offsetWidth", size: 190, gap: 8 },
  ] as const;
  for (const layout of layouts) {
    it(`draws the rows in view and the active one, and the keys reach rows not drawn (tabs ${layout.position})`, async () => {
      const vertical = layout.position === "left";
      localStorage.setItem("browser.tabPosition", layout.position);
      vi.spyOn(Element.prototype, layout.box, "get").mockImplementation(function (this: Element) {
        return this.classList.contains(layout.scroller) ? 400 : 0;
      });
      vi.spyOn(HTMLElement.prototype, layout.length, "get").mockImplementation(function (this: HTMLElement) {
        return this.classList.contains("tab-tree-slot") ? layout.size : 0;
      });
      const count = 300;
      for (let i = 1; i <= count; i++) core.addTab({ title: `Tab ${i}`, url: `https://t${i}.test/` });
      selectTab("tab-250");
      const user = userEvent.setup();
      render(<BrowserShell />);
      const drawn = () => [...document.querySelectorAll(".tab-row")].map((row) => row.getAttribute("aria-label"));
      await waitFor(() => expect(drawn()).toContain("Tab 1"));
      expect(drawn()).toContain("Tab 250");
      expect(drawn().length).toBeLessThan(30);
      // Spacers keep the list as long as every row would make it.
      const children = [...tree().children] as HTMLElement[];
      const spaced = children
        .filter((child) => child.classList.contains("tab-tree-space"))
        .reduce((sum, space) => sum + parseFloat(vertical ? space.style.height : space.style.width), 0);
      const slots = children.filter((child) => child.classList.contains("tab-tree-slot")).length;
      expect(spaced + slots * layout.size + (children.length - 1) * layout.gap).toBe(
        count * layout.size + (count - 1) * layout.gap,
      );

      const [next, previous] = vertical ? ["{ArrowDown}", "{ArrowUp}"] : ["{ArrowRight}", "{ArrowLeft}"];
      const focused = () => document.activeElement?.getAttribute("aria-label");
      act(() => item("Tab 1").focus());
      const moves: Array<[string, string]> = [
        ["{End}", "Tab 300"],
        [previous, "Tab 299"],
        ["{Home}", "Tab 1"],
        [next, "Tab 2"],
        [`{End}${previous}${previous}`, "Tab 298"],
      ];
      for (const [keys, name] of moves) {
        await user.keyboard(keys);
        expect(focused(), keys).toBe(name);
      }
      // The same far row again, after the focus went elsewhere.
      for (let round = 0; round < 2; round++) {
        act(() => item("Tab 1").focus());
        await user.keyboard("{End}");
        expect(focused()).toBe("Tab 300");
      }
      await user.keyboard(`${previous}{Enter}`);
      await waitFor(() => expect(core.callsTo("select_tab").at(-1)?.tabId).toBe("tab-299"));
      vi.restoreAllMocks();
    });
  }

  it("draws a new folder's row with its name field while the rows in view are far from it", async () => {
    vi.spyOn(Element.prototype, "clientHeight", "get").mockImplementation(function (this: Element) {
      return this.classList.contains("tab-tree") ? 400 : 0;
    });
    vi.spyOn(HTMLElement.prototype, "offsetHeight", "get").mockImplementation(function (this: HTMLElement) {
      return this.classList.contains("tab-tree-slot") ? 34 : 0;
    });
    // Scrolled down to the active tab, at the end of the list; the new folder goes first.
    vi.spyOn(Element.prototype, "scrollTop", "get").mockImplementation(function (this: Element) {
      return this.classList.contains("tab-tree") ? 299 * 36 : 0;
    });
    for (let i = 1; i <= 300; i++) core.addTab({ title: `Tab ${i}`, url: `https://t${i}.test/` });
    selectTab("tab-300");
    const user = userEvent.setup();
    render(<BrowserShell />);
    await screen.findByRole("treeitem", { name: "Tab 300" });
    fireEvent.scroll(tree());
    await waitFor(() => expect(screen.queryByRole("treeitem", { name: "Tab 1" })).toBeNull());
    await user.click(screen.getByRole("button", { name: "Create tab folder" }));
    const field = screen.getByRole("textbox", { name: "Tab folder name" });
    expect(field).toHaveFocus();
    await user.clear(field);
    await user.type(field, "Work{Enter}");
    await waitFor(() => expect(storedTree()[0]).toMatchObject({ type: "folder", title: "Work" }));
    vi.restoreAllMocks();
  });
});

describe("folders", () => {
  it("creates a folder first, renames it and collapses it", async () => {
    const user = await startWith("Mail");
    const folder = await makeFolder(user, "Work");
    expect(itemNames()).toEqual(["Folder Work", "Mail"]);
    expect(within(folder).getByText("Drop tabs here")).toBeInTheDocument();
    expect(folder).toHaveAttribute("aria-expanded", "true");
    await user.click(folder);
    expect(item("Folder Work")).toHaveAttribute("aria-expanded", "false");
    expect(storedTree()[0]).toMatchObject({ type: "folder", title: "Work", collapsed: true, children: [] });
  });

  it("moves a tab into a folder from the menu, and deleting the folder keeps its tabs in place", async () => {
    const user = await startWith("Mail", "News", "Docs");
    await makeFolder(user, "Work");
    await chooseFromMenu(user, "News", "Move to group", "Work");
    await waitFor(() => expect(lastOrder()).toEqual(["tab-2", "tab-1", "tab-3"]));
    expect(item("News")).toHaveAttribute("aria-level", "2");

    await chooseFromMenu(user, "Folder Work", "Delete folder");
    await waitFor(() => expect(itemNames()).toEqual(["News", "Mail", "Docs"]));
    expect(core.callsTo("close_tab")).toEqual([]);
    expect(core.tabs.map((tab) => tab.id)).toEqual(["tab-2", "tab-1", "tab-3"]);
  });

  it("puts a tab that the core opened into a folder there once, and later orders still go through", async () => {
    const user = await startWith("Mail", "News");
    await makeFolder(user, "Work");
    const folderId = storedTree()[0].id;
    const opened = core.addTab({ title: "Opened", url: "https://opened.test/" });
    // The tab list arrives first, so the tree already holds the new tab at the end.
    act(() => core.emit("browser://tabs-changed", core.snapshot()));
    await screen.findByRole("treeitem", { name: "Opened" });
    act(() => core.emit("browser://open-tab-in-folder", [opened.id, folderId]));
    await waitFor(() => expect(lastOrder()).toEqual(["tab-3", "tab-1", "tab-2"]));
    expect(itemNames()).toEqual(["Folder Work", "Opened", "Mail", "News"]);
    expect(JSON.stringify(storedTree()).match(/tab-3/g)).toHaveLength(1);

    await chooseFromMenu(user, "Mail", "Move to group", "Work");
    await waitFor(() => expect(lastOrder()).toEqual(["tab-3", "tab-1", "tab-2"]));
    expect(item("Mail")).toHaveAttribute("aria-level", "2");
    expect(screen.queryByText("The new tab order does not match the open tabs")).toBeNull();
  });

  it("shows a later window only the folders made in it, and keeps the first window's in storage", async () => {
    const mainFolder = { id: "f-main", type: "folder", title: "Reading", collapsed: true, children: [] };
    localStorage.setItem(
      "browser.tabTree",
      JSON.stringify([
        { ...mainFolder, children: [{ id: "tab-1", type: "tab" }] },
        { id: "tab-2", type: "tab" },
      ]),
    );
    core.label = "browser-window-2";
    core.nextId = 5;
    const user = await startWith("Moved");
    expect(itemNames()).toEqual(["Moved"]);

    await makeFolder(user, "Mine");
    expect(itemNames()).toEqual(["Folder Mine", "Moved"]);
    await chooseFromMenu(user, "Moved", "Move to group");
    expect(screen.queryByRole("menuitem", { name: "Reading" })).toBeNull();
    expect(storedTree()).toEqual([
      { ...mainFolder, children: [{ id: "tab-1", type: "tab" }] },
      { id: "tab-2", type: "tab" },
      expect.objectContaining({ type: "folder", title: "Mine", children: [] }),
      { id: "tab-5", type: "tab" },
    ]);
  });
});

describe("context menu", () => {
  it("lists the tab actions in order and disables what does not apply", async () => {
    core.addTab({ title: "Blank" });
    const user = await startWith("Mail");
    await chooseFromMenu(user, "Blank");
    const menu = screen.getByRole("menu", { name: "Tab actions" });
    const items = within(menu).getAllByRole("menuitem");
    expect(items.map((entry) => entry.textContent)).toEqual([
      "Rename",
      "Pin",
      "Reload",
      "New tab below",
      "Duplicate",
      "Split ",
      "Move to group ",
      "Close tab",
    ]);
    expect(items[0]).toHaveFocus();
    expect(within(menu).getByRole("menuitem", { name: "Reload" })).toBeDisabled();
    expect(within(menu).getByRole("menuitem", { name: /Split/ })).toBeDisabled();
    expect(within(menu).getByRole("menuitem", { name: /Move to group/ })).toBeDisabled();
    await user.keyboard("{Escape}");
    expect(screen.queryByRole("menu")).toBeNull();
  });

  it("pins a tab into the pinned row and runs reload, new tab below and close", async () => {
    const user = await startWith("Mail", "News");
    await chooseFromMenu(user, "Mail", "Pin");
    const pinned = await screen.findByRole("button", { name: "Pinned tab: Mail" });
    expect(within(screen.getByRole("group", { name: "Pinned tabs" })).getByRole("button")).toBe(pinned);
    expect(itemNames()).toEqual(["News"]);

    await chooseFromMenu(user, "News", "Reload");
    await waitFor(() => expect(core.callsTo("reload")).toEqual([{ tabId: "tab-2" }]));

    await chooseFromMenu(user, "News", "New tab below");
    await waitFor(() => expect(lastOrder()).toEqual(["tab-1", "tab-2", "tab-3"]));
    expect(core.callsTo("create_tab")).toEqual([{}]);

    await chooseFromMenu(user, "News", "Close tab");
    await waitFor(() => expect(core.callsTo("close_tab")).toEqual([{ tabId: "tab-2" }]));
  });

  it("offers Split for a website tab and enables its sides", async () => {
    const user = await startWith("Mail", "News");
    fireEvent.contextMenu(screen.getByRole("treeitem", { name: "News" }), { clientX: 40, clientY: 60 });
    const split = await screen.findByRole("menuitem", { name: /Split/ });
    expect(split).not.toHaveAttribute("data-disabled");
    await user.click(split);
    expect(screen.getByRole("menuitem", { name: "Right" })).not.toHaveAttribute("data-disabled");
    await user.keyboard("{Escape}");
    expect(core.callsTo("split_tab")).toEqual([]);
  });

  it("splits a website tab with the active tab, creating one when the tab is the active one", async () => {
    core.handle("split_tab", () => null);
    core.handle("set_tab_dragging", () => null);
    const user = await startWith("Mail", "News");
    await chooseFromMenu(user, "News", "Split", "Right");
    await waitFor(() =>
      expect(core.callsTo("split_tab")).toEqual([{ tabId: "tab-2", targetTabId: "tab-1", side: "right" }]),
    );
    const group = await screen.findByRole("group", { name: "Split view" });
    expect(group).toHaveAttribute("data-split-first", "tab-1");
    expect(group).toHaveAttribute("data-split-second", "tab-2");

    // Mail is the active tab: splitting it with itself opens a new tab as its partner.
    fireEvent.contextMenu(within(group).getByRole("treeitem", { name: "Mail" }), { clientX: 40, clientY: 60 });
    await user.click(await screen.findByRole("menuitem", { name: /Split/ }));
    await user.click(screen.getByRole("menuitem", { name: "Left" }));
    await waitFor(() =>
      expect(core.callsTo("split_tab").at(-1)).toEqual({ tabId: "tab-1", targetTabId: "tab-3", side: "left" }),
    );
    await waitFor(() =>
      expect(screen.getByRole("group", { name: "Split view" })).toHaveAttribute("data-split-second", "tab-3"),
    );
    expect(core.callsTo("set_tab_dragging").at(-1)).toEqual({ dragging: false, tabId: null, targetTabId: null });
  });

  it("duplicates a tab with its address and privacy, and unsplits a tab of the split", async () => {
    core.handle("clear_tab_split", () => null);
    core.addTab({ title: "Secret", url: "https://secret.test/", private: true });
    const user = await startWith("Mail");
    await chooseFromMenu(user, "Secret", "Duplicate");
    await waitFor(() => expect(core.callsTo("navigate")).toEqual([{ tabId: "tab-3", url: "https://secret.test/" }]));
    expect(core.callsTo("create_tab")).toEqual([{ private: true }]);
    expect(screen.getAllByRole("img", { name: "Private tab" })).toHaveLength(2);

    act(() => core.emit("browser://split-changed", splitLayout("tab-1", "tab-2")));
    const group = screen.getByRole("group", { name: "Split view" });
    fireEvent.contextMenu(within(group).getByRole("treeitem", { name: "Secret" }), { clientX: 40, clientY: 60 });
    await user.click(await screen.findByRole("menuitem", { name: /Split/ }));
    await user.click(screen.getByRole("menuitem", { name: "Unsplit from other tab" }));
    await waitFor(() => expect(screen.queryByRole("group", { name: "Split view" })).toBeNull());
    expect(core.callsTo("clear_tab_split")).toHaveLength(1);
  });

  it("moves a tab dropped on the page area's new-window zone and reports it", async () => {
    core.handle("move_tab_to_new_window", () => "browser-window-2");
    core.handle("set_tab_dragging", () => null);
    await startWith("Mail", "News");
    act(() => core.emit("browser://tab-drag-drop", { tabId: "tab-2", target: "new-window", targetTabId: "" }));
    await waitFor(() => expect(core.callsTo("move_tab_to_new_window")).toEqual([{ tabId: "tab-2" }]));
    expect(await screen.findByText("Tab moved to a new window.")).toBeInTheDocument();
    expect(core.callsTo("set_tab_dragging").at(-1)).toEqual({ dragging: false, tabId: null, targetTabId: null });
  });

  it("walks its enabled items with the arrows, opens a list with Enter, and gives the focus back on Escape", async () => {
    core.addTab({ title: "Blank" });
    const user = await startWith("Mail");
    await makeFolder(user, "Work");
    act(() => item("Blank").focus());
    await user.keyboard("{Shift>}{F10}{/Shift}");
    const menu = await screen.findByRole("menu", { name: "Tab actions" });
    const focused = () => document.activeElement?.textContent;
    expect(focused()).toBe("Rename");
    // Reload and Split do not apply to a tab without an address; the walk passes them and wraps.
    await user.keyboard("{ArrowUp}");
    expect(focused()).toBe("Close tab");
    await user.keyboard("{ArrowDown}{ArrowDown}{ArrowDown}{ArrowDown}");
    expect(focused()).toBe("Duplicate");
    await user.keyboard("{ArrowDown}");
    expect(focused()).toBe("Move to group ");
    await user.keyboard("{Enter}");
    expect(within(menu).getByRole("menuitem", { name: /Move to group/ })).toHaveAttribute("aria-expanded", "true");
    await user.keyboard("{ArrowDown}");
    expect(focused()).toBe("Work");
    await user.keyboard("{Escape}");
    expect(screen.queryByRole("menu")).toBeNull();
    await waitFor(() => expect(item("Blank")).toHaveFocus());
  });

  it("keeps a menu opened near the right edge inside a narrow window", async () => {
    const user = await startWith("Mail");
    const width = window.innerWidth;
    Object.defineProperty(window, "innerWidth", { configurable: true, value: 300 });
    try {
      fireEvent.contextMenu(item("Mail"), { clientX: 290, clientY: 40 });
      const menu = await screen.findByRole("menu");
      expect(menu.style.left).toBe("72px");
      await user.keyboard("{Escape}");
    } finally {
      Object.defineProperty(window, "innerWidth", { configurable: true, value: width });
    }
  });
});

describe("keyboard", () => {
  it("moves through the tree, goes up to a folder, closes it and selects with Enter", async () => {
    const user = await startWith("Mail", "News");
    await makeFolder(user, "Work");
    await chooseFromMenu(user, "Mail", "Move to group", "Work");
    await waitFor(() => expect(item("Mail")).toHaveAttribute("aria-level", "2"));

    act(() => item("Folder Work").focus());
    await user.keyboard("{ArrowDown}");
    expect(item("Mail")).toHaveFocus();
    await user.keyboard("{ArrowDown}{ArrowDown}");
    expect(item("News")).toHaveFocus();
    await user.keyboard("{Home}");
    expect(item("Folder Work")).toHaveFocus();
    await user.keyboard("{End}{ArrowUp}{ArrowLeft}");
    expect(item("Folder Work")).toHaveFocus();
    await user.keyboard("{ArrowLeft}");
    expect(item("Folder Work")).toHaveAttribute("aria-expanded", "false");
    expect(itemNames()).toEqual(["Folder Work", "News"]);
    await user.keyboard("{ArrowRight}");
    expect(item("Folder Work")).toHaveAttribute("aria-expanded", "true");

    await user.keyboard("{ArrowDown}{Enter}");
    await waitFor(() =>
      expect(core.callsTo("select_tab").at(-1)).toEqual({ tabId: "tab-1", knownRevision: expect.any(Number) }),
    );
    expect(item("Mail")).toHaveAttribute("tabindex", "0");
    expect(item("News")).toHaveAttribute("tabindex", "-1");
  });

  it("opens a row's menu with Shift+F10", async () => {
    const user = await startWith("Mail");
    act(() => item("Mail").focus());
    await user.keyboard("{Shift>}{F10}{/Shift}");
    expect(await screen.findByRole("menu", { name: "Tab actions" })).toBeInTheDocument();
  });

  it("cycles in pinned-then-tree order", async () => {
    const user = await startWith("Mail", "News", "Docs");
    await chooseFromMenu(user, "Docs", "Pin");
    await screen.findByRole("button", { name: "Pinned tab: Docs" });
    act(() => core.emit("browser://shortcut", "next-tab"));
    await waitFor(() =>
      expect(core.callsTo("cycle_tab")).toEqual([
        { backwards: false, orderedTabIds: ["tab-3", "tab-1", "tab-2", "tab-3"], knownRevision: expect.any(Number) },
      ]),
    );
    // The order follows a tab that arrives and a tab that is unpinned.
    core.addTab({ title: "Blog", url: "https://blog.test/" });
    act(() => core.emit("browser://tabs-changed", core.snapshot()));
    await screen.findByRole("treeitem", { name: "Blog" });
    act(() => core.emit("browser://shortcut", "next-tab"));
    await waitFor(() => expect(core.callsTo("cycle_tab")).toHaveLength(2));
    expect(core.callsTo("cycle_tab")[1].orderedTabIds).toEqual(["tab-3", "tab-1", "tab-2", "tab-3", "tab-4"]);
    await chooseFromMenu(user, "Blog", "Pin");
    await screen.findByRole("button", { name: "Pinned tab: Blog" });
    act(() => core.emit("browser://shortcut", "previous-tab"));
    await waitFor(() => expect(core.callsTo("cycle_tab")).toHaveLength(3));
    expect((core.callsTo("cycle_tab")[2].orderedTabIds as string[]).slice(0, 2)).toEqual(["tab-3", "tab-4"]);
  });
});

describe("collapsed sidebar", () => {
  it("shows a rail of buttons and expands again to rename", async () => {
    const user = await startWith("Mail", "News");
    await user.click(screen.getByRole("button", { name: "Collapse sidebar" }));
    expect(screen.queryByRole("tree")).toBeNull();
    expect(screen.queryByRole("separator", { name: "Resize tab sidebar" })).toBeNull();
    const rail = screen.getByRole("navigation", { name: "Tabs" });
    await user.click(within(rail).getByRole("button", { name: "Mail" }));
    await waitFor(() =>
      expect(core.callsTo("select_tab")).toEqual([{ tabId: "tab-1", knownRevision: expect.any(Number) }]),
    );
    await user.click(within(rail).getByRole("button", { name: "Toggle developer console" }));
    expect(core.callsTo("toggle_devtools")).toHaveLength(1);
    await user.click(within(rail).getByRole("button", { name: "New tab" }));
    await waitFor(() => expect(core.callsTo("create_tab")).toHaveLength(1));

    fireEvent.contextMenu(within(rail).getByRole("button", { name: "News" }), { clientX: 10, clientY: 50 });
    await user.click(await screen.findByRole("menuitem", { name: "Rename" }));
    expect(await screen.findByRole("textbox", { name: "Tab name" })).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Collapse sidebar" })).toBeInTheDocument();
  });

  it("follows a quick pointer drag whose moves and release arrive before the next render", async () => {
    await startWith("Mail");
    const handle = screen.getByRole("separator", { name: "Resize tab sidebar" });
    act(() => {
      fireEvent.pointerDown(handle, { isPrimary: true, button: 0, pointerId: 1, clientX: 238, clientY: 300 });
      fireEvent.pointerMove(window, { isPrimary: true, pointerId: 1, clientX: 270, clientY: 300 });
      // The last move arrives merged into the release.
      fireEvent.pointerUp(window, { isPrimary: true, button: 0, pointerId: 1, clientX: 300, clientY: 300 });
    });
    expect(handle).toHaveAttribute("aria-valuenow", "300");
    expect(handle).not.toHaveClass("dragging");
    // Let go, it no longer follows the pointer.
    act(() => {
      fireEvent.pointerMove(window, { isPrimary: true, pointerId: 1, clientX: 200, clientY: 300 });
    });
    expect(handle).toHaveAttribute("aria-valuenow", "300");
  });

  it("changes the width with the arrow keys and resets it by double-click", async () => {
    const user = await startWith("Mail");
    const handle = screen.getByRole("separator", { name: "Resize tab sidebar" });
    act(() => handle.focus());
    await user.keyboard("{ArrowRight}{ArrowRight}");
    expect(handle).toHaveAttribute("aria-valuenow", "264");
    await user.dblClick(handle);
    expect(handle).toHaveAttribute("aria-valuenow", "240");
    for (let i = 0; i < 10; i++) await user.keyboard("{ArrowLeft}");
    expect(handle).toHaveAttribute("aria-valuenow", "176");
  });
});

describe("tab icons", () => {
  it("asks once per address, also after a failure, and again for a new address", async () => {
    core.handle("get_tab_favicon", ({ tabId }) => {
      if (tabId === "tab-1") throw "timed out waiting on channel";
      return "data:image/png;base64,iVBORw0KGgo=";
    });
    const user = await startWith("Mail", "News");
    await waitFor(() => expect(core.callsTo("get_tab_favicon")).toHaveLength(2));
    await waitFor(() =>
      expect(item("News").querySelector(".tab-icon img")).toHaveAttribute("src", "data:image/png;base64,iVBORw0KGgo="),
    );
    expect(item("Mail").querySelector(".tab-icon img")).toBeNull();

    // Tab-list changes do not ask again, whether the last answer failed or not.
    await user.click(item("News"));
    await user.click(item("Mail"));
    await act(() => new Promise((resolve) => setTimeout(resolve, 250)));
    expect(core.callsTo("get_tab_favicon")).toEqual([{ tabId: "tab-1" }, { tabId: "tab-2" }]);

    // A new address in the same tab is asked for once.
    core.tabs[0] = { ...core.tabs[0], url: "https://mail.test/inbox" };
    act(() => core.emit("browser://tabs-changed", core.snapshot()));
    await waitFor(() => expect(core.callsTo("get_tab_favicon")).toHaveLength(3));
    await act(() => new Promise((resolve) => setTimeout(resolve, 250)));
    expect(core.callsTo("get_tab_favicon")).toHaveLength(3);
  });

  it("asks again when a website's view answered before it showed the page", async () => {
    let shown = false;
    core.handle("get_tab_favicon", () => (shown ? "data:image/png;base64,iVBORw0KGgo=" : ""));
    await startWith("Mail", "News");
    const mailAsked = () => core.callsTo("get_tab_favicon").filter((call) => call.tabId === "tab-1").length;
    await waitFor(() => expect(core.callsTo("get_tab_favicon")).toHaveLength(2));
    await act(() => new Promise((resolve) => setTimeout(resolve, 250)));
    expect(item("Mail").querySelector(".tab-icon img")).toBeNull();

    // Changes of other tabs do not ask again for this one (a large restored session would be
    // asked for every tab at each switch).
    core.tabs[1] = { ...core.tabs[1], zoom: 1.25 };
    act(() => core.emit("browser://tabs-changed", core.snapshot()));
    await act(() => new Promise((resolve) => setTimeout(resolve, 250)));
    expect(mailAsked()).toBe(1);

    // The page's own load then finishes.
    shown = true;
    core.tabs[0] = { ...core.tabs[0], loading: true };
    act(() => core.emit("browser://tabs-changed", core.snapshot()));
    core.tabs[0] = { ...core.tabs[0], loading: false };
    act(() => core.emit("browser://tabs-changed", core.snapshot()));
    await waitFor(() => expect(mailAsked()).toBe(2));
    await waitFor(() =>
      expect(item("Mail").querySelector(".tab-icon img")).toHaveAttribute("src", "data:image/png;base64,iVBORw0KGgo="),
    );
  });

  it("shows a restored tab's stored copy while its view has not shown the page", async () => {
    const mail = "data:image/png;base64,iVBORw0KGgo=";
    const news = "data:image/png;base64,AAAA";
    // A restored tab not shown yet: its view has no page to ask.
    core.handle("get_tab_favicon", () => "");
    core.history = [{ id: "1", url: "https://mail.test/", title: "Mail", visitedAt: 1, favicon: mail }];
    await startWith("Mail", "News");
    await waitFor(() => expect(item("Mail").querySelector(".tab-icon img")).toHaveAttribute("src", mail));
    expect(item("News").querySelector(".tab-icon img")).toBeNull();
    // A copy stored later (with a bookmark or a visit) shows as it comes.
    act(() =>
      core.emit("browser://history-changed", [
        { id: "2", url: "https://news.test/", title: "News", visitedAt: 2, favicon: news },
        ...core.history,
      ]),
    );
    await waitFor(() => expect(item("News").querySelector(".tab-icon img")).toHaveAttribute("src", news));
    expect(item("Mail").querySelector(".tab-icon img")).toHaveAttribute("src", mail);
  });

  it("shows a website's icon through the copy the core sends with the history", async () => {
    const copy = "data:image/png;base64,iVBORw0KGgo=";
    core.handle("get_tab_favicon", () => "https://mail.test/favicon.ico");
    await startWith("Mail");
    await waitFor(() => expect(core.callsTo("get_tab_favicon")).toHaveLength(1));
    await act(() => new Promise((resolve) => setTimeout(resolve, 50)));
    // The address itself cannot load in the interface: no image until the copy comes.
    expect(item("Mail").querySelector(".tab-icon img")).toBeNull();

    act(() =>
      core.emit("browser://history-changed", [
        { id: "2", url: "https://other.test/", title: "", visitedAt: 2, favicon: "data:image/png;base64,AAAA" },
        { id: "1", url: "https://mail.test/", title: "Mail", visitedAt: 1, favicon: copy },
      ]),
    );
    await waitFor(() => expect(item("Mail").querySelector(".tab-icon img")).toHaveAttribute("src", copy));

    // Another page with the same icon (pushState, a link within the site) keeps it: no new
    // copy is sent for an icon already stored.
    const goTo = async (url: string, asked: number) => {
      core.tabs[0] = { ...core.tabs[0], url };
      act(() => core.emit("browser://tabs-changed", core.snapshot()));
      await waitFor(() => expect(core.callsTo("get_tab_favicon")).toHaveLength(asked));
      await act(() => new Promise((resolve) => setTimeout(resolve, 50)));
    };
    await goTo("https://mail.test/inbox", 2);
    expect(item("Mail").querySelector(".tab-icon img")).toHaveAttribute("src", copy);

    // A page with another icon drops the old page's icon until its own copy is known.
    core.handle("get_tab_favicon", () => "https://mail.test/sent.ico");
    await goTo("https://mail.test/sent", 3);
    expect(item("Mail").querySelector(".tab-icon img")).toBeNull();

    // A page that cannot say its icon (an error page) does not keep the last page's.
    const sentCopy = "data:image/png;base64,AAAA";
    act(() =>
      core.emit("browser://history-changed", [
        { id: "3", url: "https://mail.test/sent", title: "Sent", visitedAt: 3, favicon: sentCopy },
      ]),
    );
    await waitFor(() => expect(item("Mail").querySelector(".tab-icon img")).toHaveAttribute("src", sentCopy));
    core.handle("get_tab_favicon", () => {
      throw "timed out waiting on channel";
    });
    await goTo("https://offline.test/", 4);
    expect(item("Mail").querySelector(".tab-icon img")).toBeNull();
  });
});

/** The user follows the items' texts through the desktop's menu; null when one is not there. */
function follow(...texts: string[]) {
  return (items: NativeMenuItem[]): string | null => {
    let level = items;
    let chosen: NativeMenuItem | undefined;
    for (const text of texts) {
      chosen = level.find((entry) => entry.text === text);
      if (!chosen) return null;
      level = chosen.items ?? [];
    }
    return chosen?.id ?? null;
  };
}

describe("the desktop's menu", () => {
  beforeEach(() => drawSidebarMenuInPage(false));

  const shape = (items: NativeMenuItem[]): unknown[] =>
    items.map((entry) =>
      entry.separator
        ? "---"
        : [entry.id, entry.text, entry.enabled !== false, ...(entry.items ? [shape(entry.items)] : [])],
    );

  it("shows every entry at the pointer, with its lists as submenus and what does not apply greyed", async () => {
    core.handle("clear_tab_split", () => null);
    core.addTab({ title: "Blank" });
    const user = await startWith("Mail");
    await makeFolder(user, "Work");
    act(() => core.emit("browser://split-changed", splitLayout("tab-2", "tab-1")));
    // Far right and low in the window: the desktop keeps its menu on screen, so it opens at the pointer itself.
    fireEvent.contextMenu(
      within(screen.getByRole("group", { name: "Split view" })).getByRole("treeitem", { name: "Mail" }),
      {
        clientX: window.innerWidth - 3,
        clientY: window.innerHeight - 4,
      },
    );
    await waitFor(() => expect(core.shownMenus).toHaveLength(1));
    const [menu] = core.shownMenus;
    expect([menu.x, menu.y, menu.selectFirst]).toEqual([window.innerWidth - 3, window.innerHeight - 4, false]);
    const folderId = storedTree()[0].id;
    expect(shape(menu.items)).toEqual([
      ["rename", "Rename", true],
      ["pin", "Pin", true],
      ["reload", "Reload", true],
      ["new-below", "New tab below", true],
      ["duplicate", "Duplicate", true],
      "---",
      [
        "split",
        "Split",
        true,
        [
          ["split-left", "Left", true],
          ["split-right", "Right", true],
          ["split-top", "Up", true],
          ["split-bottom", "Down", true],
          ["unsplit", "Unsplit from other tab", true],
        ],
      ],
      ["group", "Move to group", true, [[`group-${folderId}`, "Work", true]]],
      "---",
      ["close", "Close tab", true],
    ]);

    // A tab without an address, with no folder in the tree: its lists are greyed out.
    await waitFor(() => expect(screen.queryByRole("treeitem", { name: "Blank" })).not.toBeNull());
    fireEvent.contextMenu(item("Blank"), { clientX: 40, clientY: 60 });
    await waitFor(() => expect(core.shownMenus).toHaveLength(2));
    const blank = shape(core.shownMenus[1].items);
    expect(blank[2]).toEqual(["reload", "Reload", false]);
    expect((blank[6] as unknown[]).slice(0, 3)).toEqual(["split", "Split", false]);

    // A folder's menu.
    fireEvent.contextMenu(item("Folder Work"), { clientX: 40, clientY: 60 });
    await waitFor(() => expect(core.shownMenus).toHaveLength(3));
    expect(shape(core.shownMenus[2].items)).toEqual([
      ["rename", "Rename", true],
      ["delete-folder", "Delete folder", true],
    ]);
  });

  it("runs the chosen entry once, from the menu or one of its submenus", async () => {
    core.handle("split_tab", () => null);
    core.handle("set_tab_dragging", () => null);
    const user = await startWith("Mail", "News", "Docs");
    await makeFolder(user, "Work");
    const choose = async (row: string, ...texts: string[]) => {
      const shown = core.shownMenus.length;
      core.menuResponder = follow(...texts);
      fireEvent.contextMenu(item(row), { clientX: 40, clientY: 60 });
      await waitFor(() => expect(core.shownMenus).toHaveLength(shown + 1));
    };

    await choose("News", "Move to group", "Work");
    await waitFor(() => expect(item("News")).toHaveAttribute("aria-level", "2"));

    await choose("Mail", "Pin");
    await screen.findByRole("button", { name: "Pinned tab: Mail" });

    await choose("Docs", "Reload");
    await waitFor(() => expect(core.callsTo("reload")).toEqual([{ tabId: "tab-3" }]));

    await choose("Docs", "Split", "Right");
    await waitFor(() =>
      expect(core.callsTo("split_tab")).toEqual([{ tabId: "tab-3", targetTabId: "tab-1", side: "right" }]),
    );

    await choose("Docs", "Close tab");
    await waitFor(() => expect(core.callsTo("close_tab")).toEqual([{ tabId: "tab-3" }]));

    await choose("News", "Rename");
    expect(await screen.findByRole("textbox", { name: "Tab name" })).toBeInTheDocument();
    // Each ran once: no second call came later.
    await new Promise((resolve) => setTimeout(resolve, 20));
    expect(core.callsTo("reload")).toHaveLength(1);
    expect(core.callsTo("split_tab")).toHaveLength(1);
    expect(core.callsTo("close_tab")).toHaveLength(1);
  });

  it("runs nothing when dismissed, or when what was asked for is greyed out, and opens again", async () => {
    core.addTab({ title: "Blank" });
    await startWith("Mail");
    const before = core.calls.length;
    core.menuResponder = () => null;
    fireEvent.contextMenu(item("Blank"), { clientX: 40, clientY: 60 });
    await waitFor(() => expect(core.shownMenus).toHaveLength(1));
    // Reload does not apply to a tab without an address: the desktop cannot choose it.
    core.menuResponder = follow("Reload");
    fireEvent.contextMenu(item("Blank"), { clientX: 40, clientY: 60 });
    await waitFor(() => expect(core.shownMenus).toHaveLength(2));
    await new Promise((resolve) => setTimeout(resolve, 20));
    const changes = ["reload", "close_tab", "create_tab", "reorder_tabs", "split_tab", "navigate", "select_tab"];
    expect(core.calls.slice(before).filter((call) => changes.includes(call.name))).toEqual([]);
    expect(screen.queryByRole("textbox", { name: "Tab name" })).toBeNull();
    expect(within(screen.getByRole("group", { name: "Pinned tabs" })).queryByRole("button")).toBeNull();
    expect(screen.queryByRole("menu")).toBeNull();
  });

  it("opens below the row with its first item selected from the keyboard", async () => {
    const user = await startWith("Mail");
    act(() => item("Mail").focus());
    await user.keyboard("{Shift>}{F10}{/Shift}");
    await waitFor(() => expect(core.shownMenus).toHaveLength(1));
    const rect = item("Mail").getBoundingClientRect();
    expect(core.shownMenus[0]).toMatchObject({ x: rect.left + 12, y: rect.bottom, selectFirst: true });
    expect(screen.queryByRole("menu")).toBeNull();
  });
});
