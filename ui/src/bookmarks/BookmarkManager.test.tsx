import { vi } from "vitest";
import { act, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { FakeCore } from "../test/fakeBridge";
import type { BookmarkNode } from "../bridge/types";
import { BrowserShell } from "../app/BrowserShell";

let core: FakeCore;

const TREE: BookmarkNode[] = [
  { id: "b-docs", type: "bookmark", title: "Docs", url: "https://docs.test/", description: "manuals" },
  {
    id: "f-news",
    type: "folder",
    title: "News",
    children: [{ id: "b-daily", type: "bookmark", title: "Daily", url: "https://daily.test/" }],
  },
  {
    id: "f-work",
    type: "folder",
    title: "Work",
    children: [
      { id: "b-board", type: "bookmark", title: "Board", url: "https://board.test/" },
      { id: "b-wire", type: "bookmark", title: "Newswire", url: "https://wire.test/" },
    ],
  },
];

beforeEach(() => {
  core = new FakeCore().install();
  core.addTab({ url: "https://page.test/", title: "Page" });
  core.bookmarks = structuredClone(TREE);
});

afterEach(() => {
  core.uninstall();
  vi.restoreAllMocks();
});

async function openPanel() {
  const user = userEvent.setup();
  render(<BrowserShell />);
  await waitFor(() => expect(core.callsTo("get_downloads")).toHaveLength(1));
  await user.click(screen.getByRole("tab", { name: "Bookmarks" }));
  return user;
}

const tree = () => screen.getByRole("tree", { name: "Saved bookmarks" });
/** The shown rows as "title@level", top to bottom. */
const shownRows = () =>
  within(tree())
    .queryAllByRole("treeitem")
    .map((row) => `${row.getAttribute("aria-label")}@${row.getAttribute("aria-level")}`);
const row = (title: string) => within(tree()).getByRole("treeitem", { name: title });
const lastSaved = () => core.callsTo("save_bookmarks").at(-1)?.bookmarks as BookmarkNode[] | undefined;

describe("the bookmarks panel's rows and search", () => {
  it("shows folders closed, opens them by click, and searches with every folder open", async () => {
    const user = await openPanel();
    expect(shownRows()).toEqual(["Docs@1", "News@1", "Work@1"]);
    expect(row("Docs")).toHaveTextContent("https://docs.test/");
    await user.click(row("Work"));
    expect(shownRows()).toEqual(["Docs@1", "News@1", "Work@1", "Board@2", "Newswire@2"]);
    expect(row("Work")).toHaveAttribute("aria-expanded", "true");

    const search = screen.getByRole("textbox", { name: "Search bookmarks" });
    expect(search).toHaveAttribute("placeholder", "Find a bookmark");
    await user.type(search, "  news ");
    // The matching folder whole, and elsewhere only the matches, all open.
    expect(shownRows()).toEqual(["News@1", "Daily@2", "Work@1", "Newswire@2"]);
    await user.clear(search);
    await user.type(search, "MANUALS");
    expect(shownRows()).toEqual(["Docs@1"]);
    await user.type(search, "x");
    expect(within(tree()).getByText("No matching bookmarks.")).toBeInTheDocument();
    await user.click(screen.getByRole("button", { name: "Clear bookmarks search" }));
    // The folders opened before the search are open again.
    expect(shownRows()).toEqual(["Docs@1", "News@1", "Work@1", "Board@2", "Newswire@2"]);
  });

  it("says where saved pages go when there are none, and moves through rows with the arrows", async () => {
    core.bookmarks = [];
    const user = await openPanel();
    expect(within(tree()).getByText("Your saved pages will appear here.")).toBeInTheDocument();
    // Neither the loaded tree nor an announced one goes back: the core stored both already.
    act(() => core.emit("browser://bookmarks-changed", structuredClone(TREE)));
    await waitFor(() => expect(shownRows()).toEqual(["Docs@1", "News@1", "Work@1"]));
    expect(core.callsTo("save_bookmarks")).toHaveLength(0);

    expect(row("Docs")).toHaveAttribute("tabindex", "0");
    act(() => row("Docs").focus());
    await user.keyboard("{ArrowDown}{ArrowRight}");
    expect(shownRows()).toEqual(["Docs@1", "News@1", "Daily@2", "Work@1"]);
    await user.keyboard("{ArrowRight}");
    expect(row("Daily")).toHaveFocus();
    expect(row("Daily")).toHaveAttribute("tabindex", "0");
    await user.keyboard("{ArrowLeft}{ArrowLeft}");
    expect(row("News")).toHaveFocus();
    expect(shownRows()).toEqual(["Docs@1", "News@1", "Work@1"]);
  });

  it("opens a bookmark in the active tab by click", async () => {
    const user = await openPanel();
    await user.click(within(row("Docs")).getByText("Docs"));
    await waitFor(() => expect(core.callsTo("navigate").at(-1)).toEqual({ tabId: "tab-1", url: "https://docs.test/" }));
  });
});

describe("a folder of many bookmarks", () => {
  const COUNT = 1000;
  beforeEach(() => {
    const children: BookmarkNode[] = Array.from({ length: COUNT }, (_, i) => ({
      id: `b${i}`,
      type: "bookmark",
      title: `Item ${i}`,
      url: `https://item${i}.test/`,
    }));
    core.bookmarks = [{ id: "big", type: "folder", title: "Big", children }, ...structuredClone(TREE)];
    // Rows 30 pixels high in a list 4,000 high (the test setup's box).
    vi.spyOn(HTMLElement.prototype, "offsetHeight", "get").mockImplementation(function (this: HTMLElement) {
      return this.hasAttribute("data-bookmark-id") ? 30 : 0;
    });
  });

  it("renders only the rows in view, and the keys still reach every row", async () => {
    const user = await openPanel();
    await user.click(row("Big"));
    await waitFor(() => expect(row("Item 0")).toBeInTheDocument());
    const rendered = shownRows().length;
    expect(rendered).toBeGreaterThan(100);
    expect(rendered).toBeLessThan(200);
    expect(within(tree()).queryByRole("treeitem", { name: `Item ${COUNT - 1}` })).toBeNull();

    act(() => row("Item 0").focus());
    await user.keyboard("{End}");
    await waitFor(() => expect(row("Work")).toHaveFocus());
    await user.keyboard("{ArrowUp}{ArrowUp}{ArrowUp}");
    await waitFor(() => expect(row(`Item ${COUNT - 1}`)).toHaveFocus());
    // Left goes to the folder, however far above it lies; Home to the first row.
    await user.keyboard("{ArrowLeft}");
    await waitFor(() => expect(row("Big")).toHaveFocus());
    await user.keyboard("{End}{Home}");
    await waitFor(() => expect(row("Big")).toHaveFocus());
    expect(shownRows().length).toBeLessThan(200);
  });
});

describe("the bookmark form", () => {
  type Case = {
    name: string;
    title: string;
    url: string;
    description?: string;
    message: string;
    saved: BookmarkNode | null;
  };
  const cases: Case[] = [
    {
      name: "adds first at the top level, the address as title when it has none",
      title: "",
      url: "  https://new.test/ ",
      description: " about ",
      message: "",
      saved: {
        id: "any",
        type: "bookmark",
        title: "https://new.test/",
        url: "https://new.test/",
        description: "about",
      },
    },
    {
      name: "refuses an address already bookmarked, blanks around it or not",
      title: "Again",
      url: " https://board.test/ ",
      message: "That address is already bookmarked.",
      saved: null,
    },
    { name: "does nothing without an address", title: "Empty", url: "   ", message: "", saved: null },
  ];
  it.each(cases)("$name", async ({ title, url, description, message, saved }) => {
    const user = await openPanel();
    await user.click(screen.getByRole("button", { name: "Bookmark" }));
    expect(screen.getByRole("textbox", { name: "Bookmark title" })).toHaveFocus();
    expect(screen.getByRole("textbox", { name: "Bookmark address" })).toHaveAttribute(
      "placeholder",
      "https://example.com",
    );
    if (title) await user.type(screen.getByRole("textbox", { name: "Bookmark title" }), title);
    await user.type(screen.getByRole("textbox", { name: "Bookmark address" }), url);
    if (description) await user.type(screen.getByRole("textbox", { name: "Bookmark description" }), description);
    const saves = core.callsTo("save_bookmarks").length;
    await user.click(screen.getByRole("button", { name: "Add" }));
    if (saved) {
      await waitFor(() => expect(lastSaved()?.[0]).toEqual({ ...saved, id: expect.any(String) }));
      expect(lastSaved()?.[0].id).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
      expect(screen.queryByRole("textbox", { name: "Bookmark title" })).toBeNull();
    } else {
      expect(screen.getByRole("textbox", { name: "Bookmark title" })).toBeInTheDocument();
      expect(core.callsTo("save_bookmarks")).toHaveLength(saves);
    }
    if (message) expect(await screen.findByText(message)).toBeInTheDocument();
  });

  it("edits in the row's place, keeps its own address, and Escape cancels without saving", async () => {
    const user = await openPanel();
    await user.click(screen.getByRole("button", { name: "Edit Docs" }));
    const title = within(row("Docs")).getByRole("textbox", { name: "Bookmark title" });
    expect(title).toHaveValue("Docs");
    expect(within(row("Docs")).getByRole("textbox", { name: "Bookmark description" })).toHaveValue("manuals");
    await user.clear(title);
    await user.type(title, "Manuals{Enter}");
    await waitFor(() =>
      expect(lastSaved()?.[0]).toEqual({
        id: "b-docs",
        type: "bookmark",
        title: "Manuals",
        url: "https://docs.test/",
        description: "manuals",
      }),
    );
    const saves = core.callsTo("save_bookmarks").length;
    await user.click(screen.getByRole("button", { name: "Edit Manuals" }));
    await user.type(within(row("Manuals")).getByRole("textbox", { name: "Bookmark title" }), "zzz{Escape}");
    expect(shownRows()).toEqual(["Manuals@1", "News@1", "Work@1"]);
    expect(core.callsTo("save_bookmarks")).toHaveLength(saves);
  });

  it("adds into a folder from its native menu, last in it, and reports a folder that went away", async () => {
    const user = await openPanel();
    core.menuChoice = "new-bookmark";
    await user.pointer({ keys: "[MouseRight]", target: row("Work") });
    await waitFor(() => expect(screen.getByText("New bookmark in Work")).toBeInTheDocument());
    expect(core.callsTo("plugin:menu|popup" as never)[0]).toMatchObject({
      items: [
        { id: "new-bookmark", text: "New Bookmark" },
        { id: "new-folder", text: "New Folder" },
        { id: "rename", text: "Rename" },
        { id: "delete-folder", text: "Delete Folder" },
      ],
    });
    expect(shownRows()).toEqual(["Docs@1", "News@1", "Work@1", "Board@2", "Newswire@2"]);
    await user.type(screen.getByRole("textbox", { name: "Bookmark title" }), "Plan");
    await user.type(screen.getByRole("textbox", { name: "Bookmark address" }), "https://plan.test/{Enter}");
    await waitFor(() => expect(shownRows()).toEqual(["Docs@1", "News@1", "Work@1", "Board@2", "Newswire@2", "Plan@2"]));

    core.menuChoice = "new-bookmark";
    await user.pointer({ keys: "[MouseRight]", target: row("News") });
    await waitFor(() => expect(screen.getByText("New bookmark in News")).toBeInTheDocument());
    act(() =>
      core.emit(
        "browser://bookmarks-changed",
        structuredClone(TREE).filter((node) => node.id !== "f-news"),
      ),
    );
    await waitFor(() => expect(screen.getByText("New bookmark in folder")).toBeInTheDocument());
    await user.type(screen.getByRole("textbox", { name: "Bookmark address" }), "https://late.test/{Enter}");
    expect(await screen.findByText("The destination folder no longer exists.")).toBeInTheDocument();
    expect(screen.getByRole("textbox", { name: "Bookmark address" })).toHaveValue("https://late.test/");
  });
});

describe("bookmark folders", () => {
  it("creates a folder first and renames it at once; blanks keep the name New Folder", async () => {
    const user = await openPanel();
    await user.click(screen.getByRole("button", { name: "Folder" }));
    const field = screen.getByRole("textbox", { name: "Folder name" });
    expect(field).toHaveFocus();
    await user.keyboard("Reading{Enter}");
    await waitFor(() => expect(lastSaved()?.[0]).toMatchObject({ type: "folder", title: "Reading", children: [] }));
    expect(row("Reading")).toHaveAttribute("aria-expanded", "true");
    expect(within(row("Reading")).getByText("Empty folder")).toBeInTheDocument();

    await user.click(screen.getByRole("button", { name: "Create subfolder in Reading" }));
    await user.clear(screen.getByRole("textbox", { name: "Folder name" }));
    await user.keyboard("   {Enter}");
    expect(shownRows().slice(0, 2)).toEqual(["Reading@1", "New Folder@2"]);
    await waitFor(() =>
      expect((lastSaved()?.[0] as { children: BookmarkNode[] }).children[0].title).toBe("New Folder"),
    );
  });

  it("deletes a folder only after the question, and a bookmark at once", async () => {
    const confirm = vi.spyOn(window, "confirm").mockReturnValueOnce(false).mockReturnValueOnce(true);
    const user = await openPanel();
    await user.click(screen.getByRole("button", { name: "Delete Work" }));
    expect(confirm).toHaveBeenLastCalledWith("Delete “Work” and everything inside it?");
    expect(shownRows()).toEqual(["Docs@1", "News@1", "Work@1"]);
    core.menuChoice = "delete-folder";
    await user.pointer({ keys: "[MouseRight]", target: row("Work") });
    await waitFor(() => expect(shownRows()).toEqual(["Docs@1", "News@1"]));
    await user.click(screen.getByRole("button", { name: "Delete Docs" }));
    expect(confirm).toHaveBeenCalledTimes(2);
    await waitFor(() => expect(lastSaved()?.map((node) => node.id)).toEqual(["f-news"]));
  });

  it("offers a bookmark's links from its native menu, and shows a failure", async () => {
    const user = await openPanel();
    core.menuChoice = "open-new-window";
    await user.pointer({ keys: "[MouseRight]", target: row("Docs") });
    await waitFor(() => expect(core.callsTo("open_link_in_new_window")).toEqual([{ url: "https://docs.test/" }]));
    expect(core.callsTo("plugin:menu|popup" as never)[0]).toMatchObject({
      items: [
        { id: "open-new-tab", text: "Open Link in New Tab" },
        { id: "open-new-window", text: "Open Link in New Window" },
        { id: "edit", text: "Edit" },
      ],
    });
    core.handle("open_link_in_new_tab", () => {
      throw "Window not found";
    });
    core.menuChoice = "open-new-tab";
    await user.pointer({ keys: "[MouseRight]", target: row("Docs") });
    expect(await screen.findByText("Window not found")).toBeInTheDocument();

    // Inside the rename field the system's text menu stays.
    const menus = core.callsTo("plugin:menu|popup" as never).length;
    await user.click(screen.getByRole("button", { name: "Rename News" }));
    await user.pointer({ keys: "[MouseRight]", target: screen.getByRole("textbox", { name: "Folder name" }) });
    expect(core.callsTo("plugin:menu|popup" as never)).toHaveLength(menus);
  });
});

describe("dragging bookmarks with the keyboard and the pointer", () => {
  /** Rows stacked 30 pixels apart, as the panel lays them out; the drag card starts on its row,
   * or `cardShift` pixels below it, as a card first measured after the pointer moved on is. */
  function layRowsOut(cardShift = 0) {
    const rowRect = (element: Element) => {
      const rows = [...document.querySelectorAll("[data-bookmark-id]")];
      const index = rows.indexOf(element);
      return new DOMRect(0, index * 30, 200, 30);
    };
    vi.spyOn(Element.prototype, "getBoundingClientRect").mockImplementation(function (this: Element) {
      if (this.hasAttribute("data-bookmark-id")) return rowRect(this);
      const card = this.querySelector?.(".bookmark-drag-card") ?? (this.matches(".bookmark-drag-card") ? this : null);
      if (card) {
        const title = card.textContent ?? "";
        const source = [...document.querySelectorAll("[data-bookmark-id]")].find(
          (candidate) => candidate.getAttribute("aria-label") === title,
        );
        if (source) {
          const rect = rowRect(source);
          return new DOMRect(rect.x, rect.y + cardShift, rect.width, rect.height);
        }
      }
      return new DOMRect(0, 0, 0, 0);
    });
  }

  it("moves a bookmark into a closed folder that opens after hovering, and Escape moves nothing", async () => {
    const user = await openPanel();
    layRowsOut();
    // Docs 0-30, News 30-60, Work 60-90.
    await waitFor(() => row("Docs"));
    act(() => row("Docs").focus());
    await user.keyboard("{Enter}");
    await user.keyboard("{Escape}");
    expect(shownRows()).toEqual(["Docs@1", "News@1", "Work@1"]);
    expect(core.callsTo("save_bookmarks")).toHaveLength(0);

    act(() => row("Work").focus());
    // Start, then up by 25 pixels: the card's centre (50) lies in the middle half of News.
    await user.keyboard(" ");
    await user.keyboard("{ArrowUp}");
    await waitFor(() => expect(row("News")).toHaveClass("drop-inside"));
    expect(row("News")).toHaveAttribute("aria-expanded", "false");
    // The folder opens after 600 ms of hovering.
    await waitFor(() => expect(row("News")).toHaveAttribute("aria-expanded", "true"), { timeout: 2000 });
    await user.keyboard(" ");
    await waitFor(() => expect(lastSaved()?.map((node) => node.id)).toEqual(["b-docs", "f-news"]));
    expect((lastSaved()?.[1] as { children: BookmarkNode[] }).children.map((node) => node.id)).toEqual([
      "b-daily",
      "f-work",
    ]);
    expect(document.querySelector(".drop-inside, .drop-before, .drop-after")).toBeNull();
  });

  it("drops a pointer drag where the pointer is, however late the card was measured", async () => {
    const user = await openPanel();
    layRowsOut(25);
    await waitFor(() => row("Work"));
    // Docs 0-30, News 30-60, Work 60-90: from Work's middle up to News's middle.
    await user.pointer([
      { keys: "[MouseLeft>]", target: row("Work"), coords: { clientX: 100, clientY: 75 } },
      { target: row("Work"), coords: { clientX: 100, clientY: 68 } },
      { target: row("News"), coords: { clientX: 100, clientY: 45 } },
    ]);
    await waitFor(() => expect(row("News")).toHaveClass("drop-inside"));
    await waitFor(() => expect(row("News")).toHaveAttribute("aria-expanded", "true"), { timeout: 2000 });
    await user.pointer({ keys: "[/MouseLeft]", target: row("News"), coords: { clientX: 100, clientY: 45 } });
    await waitFor(() => expect(lastSaved()?.map((node) => node.id)).toEqual(["b-docs", "f-news"]));
    expect((lastSaved()?.[1] as { children: BookmarkNode[] }).children.map((node) => node.id)).toEqual([
      "b-daily",
      "f-work",
    ]);
  });

  it("stops the click a drag's release makes, and no click after it", async () => {
    const user = await openPanel();
    layRowsOut();
    await waitFor(() => row("Docs"));
    // Pressed on Docs, dragged off and back, let go on it: that release's click opens nothing.
    await user.pointer([
      { keys: "[MouseLeft>]", target: row("Docs"), coords: { clientX: 100, clientY: 15 } },
      { target: row("News"), coords: { clientX: 100, clientY: 45 } },
      { target: row("Docs"), coords: { clientX: 100, clientY: 15 } },
      { keys: "[/MouseLeft]", target: row("Docs"), coords: { clientX: 100, clientY: 15 } },
    ]);
    expect(core.callsTo("navigate")).toHaveLength(0);
    // The next click, at once (a busy window takes the two one after the other), opens it.
    await user.click(within(row("Docs")).getByText("Docs"));
    await waitFor(() => expect(core.callsTo("navigate").at(-1)).toEqual({ tabId: "tab-1", url: "https://docs.test/" }));
    expect(core.callsTo("navigate")).toHaveLength(1);
  });

  it("takes a folder reached by the very move that starts the drag, with the pointer then held still", async () => {
    const user = await openPanel();
    layRowsOut();
    await waitFor(() => row("Work"));
    // One move from Work's middle straight onto News's middle (quick moves arrive merged into
    // one), and nothing after it.
    await user.pointer([
      { keys: "[MouseLeft>]", target: row("Work"), coords: { clientX: 100, clientY: 75 } },
      { target: row("News"), coords: { clientX: 100, clientY: 45 } },
    ]);
    await waitFor(() => expect(row("News")).toHaveClass("drop-inside"));
    await waitFor(() => expect(row("News")).toHaveAttribute("aria-expanded", "true"), { timeout: 2000 });
    await user.pointer({ keys: "[/MouseLeft]", target: row("News"), coords: { clientX: 100, clientY: 45 } });
    await waitFor(() => expect(lastSaved()?.map((node) => node.id)).toEqual(["b-docs", "f-news"]));
  });
});
