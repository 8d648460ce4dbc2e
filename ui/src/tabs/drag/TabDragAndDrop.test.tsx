// The tab panel's drag under pointer and key events, with the rows laid out
// by hand (the test document has no layout): a row is 40 pixels high, the
// page area lies to the right of the sidebar.
import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { FakeCore } from "../../test/fakeBridge";
import { BrowserShell } from "../../app/BrowserShell";
import { forgetWindowTabs } from "../model/windowShare";

let core: FakeCore;
let restoreRects: () => void;

const ROW = 40;
const PAGE = { left: 300, top: 64, width: 900, height: 700 };

// Rows stacked from y = 100 in their document order; the pinned row above them; the page slot to the right.
function layOut() {
  const original = Element.prototype.getBoundingClientRect;
  Element.prototype.getBoundingClientRect = function (this: Element) {
    const rect = (left: number, top: number, width: number, height: number) =>
      ({ left, top, width, height, right: left + width, bottom: top + height, x: left, y: top }) as DOMRect;
    if (this.classList.contains("tab-drag-overlay")) {
      // The card's frame: where the toolkit put it, moved by its transform.
      const style = (this as HTMLElement).style;
      const [, x = "0", y = "0"] = /translate3d\(([-\d.]+)px, ([-\d.]+)px/.exec(style.transform) ?? [];
      return rect(
        parseFloat(style.left) + Number(x),
        parseFloat(style.top) + Number(y),
        parseFloat(style.width),
        parseFloat(style.height),
      );
    }
    if (this.classList.contains("tab-drag-card") && this.parentElement) {
      // The card itself, at its frame's corner and of its own size (it is moved only when resized).
      const frame = this.parentElement.getBoundingClientRect();
      const style = (this as HTMLElement).style;
      return rect(frame.left, frame.top, parseFloat(style.width), parseFloat(style.height));
    }
    if (this.classList.contains("webview-slot")) return rect(PAGE.left, PAGE.top, PAGE.width, PAGE.height);
    if (this.classList.contains("pinned-row")) return rect(10, 40, 200, 40);
    if (this.classList.contains("pinned-tab")) {
      const index = [...document.querySelectorAll(".pinned-tab")].indexOf(this);
      return rect(14 + index * 36, 44, 32, 32);
    }
    if (this.getAttribute("role") === "treeitem") {
      const index = [...document.querySelectorAll("[role=tree] [role=treeitem]")].indexOf(this);
      const scrolled = this.closest("[role=tree]")?.scrollTop ?? 0;
      return rect(10, 100 + index * ROW - scrolled, 200, ROW);
    }
    return original.call(this);
  };
  return () => {
    Element.prototype.getBoundingClientRect = original;
  };
}

beforeEach(() => {
  forgetWindowTabs();
  core = new FakeCore().install();
  restoreRects = layOut();
});

afterEach(() => {
  restoreRects();
  core.uninstall();
});

async function startWith(...titles: string[]) {
  for (const title of titles) core.addTab({ title, url: `https://${title.toLowerCase()}.test/` });
  render(<BrowserShell />);
  await waitFor(() => expect(core.callsTo("get_downloads")).toHaveLength(1));
  await screen.findByRole("treeitem", { name: titles[0] });
}

const tree = () => screen.getByRole("tree", { name: "Open tabs" });
const item = (name: string) => within(tree()).getByRole("treeitem", { name });
const itemNames = () =>
  within(tree())
    .queryAllByRole("treeitem")
    .map((node) => node.getAttribute("aria-label"));
const dragCalls = () => core.callsTo("set_tab_dragging");
const card = () => document.querySelector(".tab-drag-card");

/** A press on the row's centre line, 30 pixels in from its left. */
function press(element: Element) {
  const rect = element.getBoundingClientRect();
  const at = { x: rect.left + 30, y: rect.top + rect.height / 2 };
  fireEvent.pointerDown(element, { isPrimary: true, button: 0, pointerId: 1, clientX: at.x, clientY: at.y });
  return at;
}

function moveTo(x: number, y: number) {
  fireEvent.pointerMove(document, { isPrimary: true, pointerId: 1, clientX: x, clientY: y });
}

function release(x: number, y: number) {
  fireEvent.pointerUp(document, { isPrimary: true, button: 0, pointerId: 1, clientX: x, clientY: y });
}

/** Moves in small steps, as a real pointer does, so that each target on the way is seen. */
function glide(from: { x: number; y: number }, x: number, y: number, steps = 6) {
  for (let step = 1; step <= steps; step += 1) {
    act(() => moveTo(from.x + ((x - from.x) * step) / steps, from.y + ((y - from.y) * step) / steps));
  }
}

const END = { dragging: false, tabId: null, targetTabId: null };

describe("starting a drag", () => {
  it.each([
    ["5 pixels across", 5, 0, false],
    ["6 pixels across", 6, 0, true],
    ["4 across and 4 down", 4, 4, true],
  ])("%s", async (_name, dx, dy, starts) => {
    await startWith("Mail", "News");
    const at = press(item("News"));
    act(() => moveTo(at.x + dx, at.y + dy));
    if (!starts) {
      expect(dragCalls()).toEqual([]);
      act(() => release(at.x + dx, at.y + dy));
      expect(dragCalls()).toEqual([]);
      return;
    }
    await waitFor(() =>
      expect(dragCalls()).toEqual([{ dragging: true, tabId: "tab-2", targetTabId: "tab-1", dragType: "tab" }]),
    );
    expect(card()).toHaveTextContent("News");
    // The card has the grabbed row's size.
    expect(card()).toHaveStyle({ width: "200px", height: "40px" });
    act(() => release(at.x + dx, at.y + dy));
    await waitFor(() => expect(dragCalls().at(-1)).toEqual({ ...END, cancelled: true }));
    await waitFor(() => expect(card()).toBeNull());
  });

  it("never starts from a row's close button", async () => {
    await startWith("Mail", "News");
    const close = within(item("News")).getByRole("button", { name: "Close News" });
    const at = press(close);
    act(() => moveTo(at.x + 40, at.y + 40));
    act(() => release(at.x + 40, at.y + 40));
    expect(dragCalls()).toEqual([]);
  });
});

describe("dropping in the panel", () => {
  it("moves a tab below another and sends the new order to the core", async () => {
    await startWith("Mail", "News", "Docs");
    const at = press(item("Mail"));
    // Down to the lower half of the third row.
    glide(at, at.x, 100 + 2 * ROW + 30);
    await waitFor(() => expect(item("Docs")).toHaveClass("drop-after"));
    act(() => release(at.x, 100 + 2 * ROW + 30));
    await waitFor(() => expect(itemNames()).toEqual(["News", "Docs", "Mail"]));
    expect(core.callsTo("reorder_tabs").at(-1)).toEqual({ tabIds: ["tab-2", "tab-3", "tab-1"] });
    expect(dragCalls().at(-1)).toEqual({ ...END, cancelled: true });
    expect(document.querySelector(".drop-before, .drop-after, .drop-inside")).toBeNull();
  });

  it("drops where the pointer was let go, also when the release comes before the last move was drawn", async () => {
    await startWith("Mail", "News", "Docs");
    const at = press(item("Mail"));
    glide(at, at.x, 100 + ROW + 30);
    await waitFor(() => expect(item("News")).toHaveClass("drop-after"));
    // The last move and the release in one turn: nothing is drawn in between.
    act(() => {
      moveTo(at.x, 100 + 2 * ROW + 30);
      release(at.x, 100 + 2 * ROW + 30);
    });
    await waitFor(() => expect(itemNames()).toEqual(["News", "Docs", "Mail"]));
  });

  it("opens a closed folder held under the drag after 600 ms, and drops the tab inside", async () => {
    localStorage.setItem(
      "browser.tabTree",
      JSON.stringify([
        { id: "tab-1", type: "tab" },
        { id: "f", type: "folder", title: "Work", collapsed: true, children: [] },
        { id: "tab-2", type: "tab" },
      ]),
    );
    await startWith("Mail", "News");
    expect(item("Folder Work")).toHaveAttribute("aria-expanded", "false");
    const at = press(item("Mail"));
    const began = performance.now();
    // The middle of the folder row: "inside".
    glide(at, at.x, 100 + ROW + ROW / 2);
    await waitFor(() => expect(item("Folder Work")).toHaveClass("drop-inside"));
    await waitFor(() => expect(item("Folder Work")).toHaveAttribute("aria-expanded", "true"), { timeout: 3000 });
    // Not before the folder was held for 600 ms.
    expect(performance.now() - began).toBeGreaterThanOrEqual(600);
    act(() => release(at.x, 100 + ROW + ROW / 2));
    await waitFor(() => expect(item("Mail")).toHaveAttribute("aria-level", "2"));
    expect(core.callsTo("reorder_tabs").at(-1)).toEqual({ tabIds: ["tab-1", "tab-2"] });
    expect(JSON.parse(localStorage.getItem("browser.tabTree") ?? "[]")[0]).toMatchObject({
      id: "f",
      children: [{ id: "tab-1", type: "tab" }],
    });
  });

  it("finds the rows a folder opened while held: the drop marker follows them", async () => {
    localStorage.setItem(
      "browser.tabTree",
      JSON.stringify([
        { id: "tab-1", type: "tab" },
        { id: "f", type: "folder", title: "Work", collapsed: true, children: [{ id: "tab-3", type: "tab" }] },
        { id: "tab-2", type: "tab" },
      ]),
    );
    await startWith("Mail", "News", "Docs");
    expect(itemNames()).toEqual(["Mail", "Folder Work", "News"]);
    const at = press(item("Mail"));
    glide(at, at.x, 100 + ROW + ROW / 2);
    await waitFor(() => expect(item("Folder Work")).toHaveAttribute("aria-expanded", "true"), { timeout: 3000 });
    expect(itemNames()).toEqual(["Mail", "Folder Work", "Docs", "News"]);
    // The third place now holds the folder's tab, where the drag began with the last row.
    glide({ x: at.x, y: 100 + ROW + ROW / 2 }, at.x, 100 + 2 * ROW + 30);
    await waitFor(() => expect(item("Docs")).toHaveClass("drop-after"));
    expect(item("News")).not.toHaveClass("drop-before");
    act(() => release(at.x, 100 + 2 * ROW + 30));
    await waitFor(() => expect(itemNames()).toEqual(["Folder Work", "Docs", "Mail", "News"]));
  });

  it("goes by where the rows stand after the list scrolled under the drag", async () => {
    await startWith("Mail", "News", "Docs", "Maps");
    const at = press(item("Mail"));
    glide(at, at.x, 100 + ROW + 30);
    await waitFor(() => expect(item("News")).toHaveClass("drop-after"));
    // The list scrolls by a row (as the toolkit scrolls it near its edge); the pointer stays.
    act(() => {
      tree().scrollTop = ROW;
      tree().dispatchEvent(new Event("scroll"));
    });
    act(() => moveTo(at.x + 1, 100 + ROW + 30));
    await waitFor(() => expect(item("Docs")).toHaveClass("drop-after"));
    act(() => release(at.x + 1, 100 + ROW + 30));
    await waitFor(() => expect(itemNames()).toEqual(["News", "Docs", "Mail", "Maps"]));
  });

  it("pins a tab dropped on the empty pinned row, and unpins it dropped back in the tree", async () => {
    await startWith("Mail", "News");
    expect(screen.getByRole("group", { name: "Pinned tabs" })).toHaveTextContent("Drop tabs here to pin");
    let at = press(item("News"));
    glide(at, 150, 60);
    await waitFor(() => expect(screen.getByRole("group", { name: "Pinned tabs" })).toHaveClass("is-drop-target"));
    expect(card()).toHaveClass("is-pinned");
    act(() => release(150, 60));
    const pinned = await screen.findByRole("button", { name: "Pinned tab: News" });
    expect(JSON.parse(localStorage.getItem("browser.pinnedTabs") ?? "[]")).toEqual(["tab-2"]);
    expect(itemNames()).toEqual(["Mail"]);

    at = press(pinned);
    // Above the middle of the one tree row: before it.
    glide(at, 60, 100 + 10);
    await waitFor(() => expect(item("Mail")).toHaveClass("drop-before"));
    act(() => release(60, 110));
    await waitFor(() => expect(itemNames()).toEqual(["News", "Mail"]));
    expect(JSON.parse(localStorage.getItem("browser.pinnedTabs") ?? "[]")).toEqual([]);
    expect(core.callsTo("reorder_tabs").at(-1)).toEqual({ tabIds: ["tab-2", "tab-1"] });
  });
});

describe("the keyboard", () => {
  /** A key as the drag's keyboard handling reads it: by its code, on the document. */
  const key = (code: string) => act(() => void fireEvent.keyDown(document, { key: code, code }));

  it("lifts a row with Space, carries it over the rows above with Up and lets it go with Space", async () => {
    await startWith("Mail", "News", "Docs");
    act(() => void fireEvent.keyDown(item("Docs"), { key: " ", code: "Space" }));
    await waitFor(() => expect(card()).toHaveTextContent("Docs"));
    // The toolkit listens for the keys that follow from its next turn on.
    await waitFor(() => {
      key("ArrowUp");
      expect(item("News")).toHaveClass("drop-after");
    });
    key("ArrowUp");
    await waitFor(() => expect(item("Mail")).toHaveClass("drop-after"));
    expect(item("News")).not.toHaveClass("drop-after");
    key("ArrowDown");
    await waitFor(() => expect(item("News")).toHaveClass("drop-after"));
    key("ArrowUp");
    await waitFor(() => expect(item("Mail")).toHaveClass("drop-after"));
    key("Space");
    await waitFor(() => expect(itemNames()).toEqual(["Mail", "Docs", "News"]));
    expect(core.callsTo("reorder_tabs").at(-1)).toEqual({ tabIds: ["tab-1", "tab-3", "tab-2"] });
    await waitFor(() => expect(card()).toBeNull());
  });

  it("Escape cancels a keyboard drag where it stands", async () => {
    await startWith("Mail", "News");
    act(() => void fireEvent.keyDown(item("News"), { key: " ", code: "Space" }));
    await waitFor(() => {
      key("ArrowUp");
      expect(item("Mail")).toHaveClass("drop-after");
    });
    key("Escape");
    await waitFor(() => expect(dragCalls().at(-1)).toEqual({ ...END, cancelled: true }));
    expect(itemNames()).toEqual(["Mail", "News"]);
    expect(core.callsTo("reorder_tabs")).toEqual([]);
  });
});

describe("leaving the panel", () => {
  it("hides the card over the page and tells the core the drop was not cancelled", async () => {
    await startWith("Mail", "News");
    const at = press(item("News"));
    glide(at, PAGE.left + PAGE.width - 40, 400);
    await waitFor(() => expect(card()).toBeNull());
    act(() => release(PAGE.left + PAGE.width - 40, 400));
    await waitFor(() => expect(dragCalls().at(-1)).toEqual({ ...END, cancelled: false }));
    expect(core.callsTo("reorder_tabs")).toEqual([]);
  });

  it("goes by the pointer when one merged move starts the drag over the page and it stays there", async () => {
    await startWith("Mail", "News");
    core.dropZone = "right";
    press(item("News"));
    // The move that starts a drag reports no place of its own; nothing follows it.
    act(() => moveTo(PAGE.left + PAGE.width - 40, 400));
    await waitFor(() => expect(dragCalls()).toHaveLength(1));
    await waitFor(() => expect(card()).toBeNull());
    act(() => release(PAGE.left + PAGE.width - 40, 400));
    await waitFor(() => expect(dragCalls().at(-1)).toEqual({ ...END, cancelled: false }));
    await waitFor(() =>
      expect(core.callsTo("split_tab")).toEqual([{ tabId: "tab-2", targetTabId: "tab-1", side: "right" }]),
    );
  });

  it.each([
    ["left", ["tab-2", "tab-1"]],
    ["bottom", ["tab-1", "tab-2"]],
  ])("splits with the active tab when the core finds the %s zone under the release", async (zone, panes) => {
    await startWith("Mail", "News");
    core.dropZone = zone as "left" | "bottom";
    const at = press(item("News"));
    glide(at, PAGE.left + 40, 400);
    act(() => release(PAGE.left + 40, 400));
    await waitFor(() =>
      expect(core.callsTo("split_tab")).toEqual([{ tabId: "tab-2", targetTabId: "tab-1", side: zone }]),
    );
    expect(dragCalls()[1]).toEqual({ ...END, cancelled: false });
    // The pair shows as one group, the dragged tab first for a left split.
    const group = await screen.findByRole("group", { name: "Split view" });
    expect([group.dataset.splitFirst, group.dataset.splitSecond]).toEqual(panes);
    expect(core.callsTo("reorder_tabs")).toEqual([]);
  });

  it("moves the tab to a new window when the core finds the new-window band under the release", async () => {
    await startWith("Mail", "News");
    core.dropZone = "new-window";
    const at = press(item("News"));
    glide(at, PAGE.left + PAGE.width / 2, PAGE.top + 20);
    act(() => release(PAGE.left + PAGE.width / 2, PAGE.top + 20));
    await waitFor(() => expect(core.callsTo("move_tab_to_new_window")).toEqual([{ tabId: "tab-2" }]));
    expect(await within(screen.getByRole("main")).findByRole("status")).toHaveTextContent("Tab moved to a new window.");
    await waitFor(() => expect(itemNames()).toEqual(["Mail"]));
  });

  it.each([
    ["History", ["tab-2"], "Tabs can be dropped only on a website's page, not on History."],
    ["a new tab's start page", [], "Tabs can be dropped only on a website's page, not on the start page."],
  ])("says why a tab let go over %s goes nowhere", async (_, historyTabs, why) => {
    localStorage.setItem("browser.historyTabs", JSON.stringify(historyTabs));
    core.addTab({ title: "Mail", url: "https://mail.test/" });
    core.addTab({ title: "New Tab", url: "", active: true });
    core.dropZone = "right";
    render(<BrowserShell />);
    await waitFor(() => expect(core.callsTo("get_downloads")).toHaveLength(1));
    const at = press(await screen.findByRole("treeitem", { name: "Mail" }));
    glide(at, PAGE.left + PAGE.width - 40, 400);
    act(() => release(PAGE.left + PAGE.width - 40, 400));
    await waitFor(() => expect(dragCalls().at(-1)).toEqual({ ...END, cancelled: false }));
    expect(await within(screen.getByRole("main")).findByText(why)).toBeVisible();
    expect(core.callsTo("split_tab")).toEqual([]);
    expect(core.callsTo("move_tab_to_new_window")).toEqual([]);
    expect(core.tabs.map((tab) => tab.id)).toEqual(["tab-1", "tab-2"]);
  });

  it("draws a folder over the page in the refusal style, and its end is cancelled", async () => {
    localStorage.setItem(
      "browser.tabTree",
      JSON.stringify([
        { id: "f", type: "folder", title: "Work", collapsed: false, children: [{ id: "tab-1", type: "tab" }] },
      ]),
    );
    await startWith("Mail");
    const at = press(item("Folder Work"));
    await waitFor(() => expect(at).toBeDefined());
    glide(at, 700, 400);
    await waitFor(() => expect(card()).toHaveClass("invalid"));
    expect(dragCalls()[0]).toEqual({ dragging: true, tabId: null, targetTabId: "tab-1", dragType: "folder" });
    // The dragged folder shows closed while it moves.
    expect(item("Folder Work")).toHaveAttribute("aria-expanded", "false");
    act(() => release(700, 400));
    await waitFor(() => expect(dragCalls().at(-1)).toEqual({ ...END, cancelled: true }));
    expect(item("Folder Work")).toHaveAttribute("aria-expanded", "true");
  });

  it("Escape cancels: nothing moves and nothing is left on screen", async () => {
    await startWith("Mail", "News", "Docs");
    const at = press(item("Mail"));
    glide(at, at.x, 100 + 2 * ROW + 30);
    await waitFor(() => expect(item("Docs")).toHaveClass("drop-after"));
    fireEvent.keyDown(document, { key: "Escape", code: "Escape" });
    await waitFor(() => expect(dragCalls().at(-1)).toEqual({ ...END, cancelled: true }));
    act(() => release(at.x, 100 + 2 * ROW + 30));
    expect(itemNames()).toEqual(["Mail", "News", "Docs"]);
    expect(core.callsTo("reorder_tabs")).toEqual([]);
    await waitFor(() => expect(card()).toBeNull());
    expect(document.querySelector(".drop-before, .drop-after, .drop-inside")).toBeNull();
    expect(dragCalls()).toHaveLength(2);
  });
});
