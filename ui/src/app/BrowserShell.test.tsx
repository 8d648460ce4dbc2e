import { vi } from "vitest";
import { act, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { FakeCore, splitLayout } from "../test/fakeBridge";
import type { BrowserSnapshot } from "../bridge/types";
import { BrowserShell } from "./BrowserShell";
import { reservedPopoverWidth } from "./useCoreReports";
import { drawSuggestionsInPage } from "../address/useNativeSuggestions";
import { BLUR_CLOSE_DELAY_MS } from "../address/AddressForm";
import { newTab } from "../bridge/newTab";

let core: FakeCore;

beforeEach(() => {
  core = new FakeCore().install();
});

afterEach(() => {
  core.uninstall();
});

const STARTUP_COMMANDS = [
  "get_split_tabs",
  "get_filter_settings",
  "load_bookmarks",
  "get_browser_state",
  "take_launch_request",
  "get_history",
  "get_downloads",
];

async function startShell() {
  const user = userEvent.setup();
  const view = render(<BrowserShell />);
  await waitFor(() => expect(core.callsTo("get_downloads")).toHaveLength(1));
  return { user, view };
}

const addressField = () => screen.getByRole("combobox", { name: "Search or enter address" });

describe("start-up", () => {
  it("subscribes first, then asks the core in order, showing the tab start-up opened for the launch", async () => {
    core.addTab({ url: "https://start.test/", title: "Start" });
    core.addTab({ url: "https://launched.test/", title: "Launched", private: true, active: true });
    await startShell();

    const names = core.calls.map((call) => call.name).filter((name) => STARTUP_COMMANDS.includes(name));
    expect(names).toEqual(STARTUP_COMMANDS);
    // The launched tab is already there: no second tab, and the page keeps the keyboard.
    expect(core.callsTo("create_tab")).toEqual([]);
    expect(core.callsTo("navigate")).toEqual([]);
    await waitFor(() => expect(addressField()).toHaveValue("https://launched.test/"));
    expect(addressField()).not.toHaveFocus();
    expect(core.listenerCount("browser://tabs-changed")).toBe(1);
    expect(core.listenerCount("browser://shortcut")).toBe(1);
    expect(core.listenerCount("browser://tab-position-menu")).toBe(1);
  });

  it("on a first start holds the caret in the address field before it tells the core it is ready", async () => {
    // The core passes on what was typed while the interface loaded once it hears this.
    core.addTab();
    let focusedWhenReady: boolean | null = null;
    core.handle("take_launch_request", () => {
      focusedWhenReady = document.activeElement === addressField();
      return null;
    });
    await startShell();
    expect(focusedWhenReady).toBe(true);
  });

  it("hands the legacy bookmarks to the core and then forgets them", async () => {
    const legacy = [{ id: "b1", type: "bookmark", title: "Old", url: "https://old.test/" }];
    localStorage.setItem("browser.bookmarks", JSON.stringify(legacy));
    await startShell();
    expect(core.callsTo("load_bookmarks")).toEqual([{ legacyBookmarks: [{ ...legacy[0], description: "" }] }]);
    expect(localStorage.getItem("browser.bookmarks")).toBeNull();
  });

  it("stops at a failed bookmark load and keeps the stored bookmarks", async () => {
    localStorage.setItem("browser.bookmarks", "[]");
    core.handle("load_bookmarks", () => {
      throw "Browser database is unavailable";
    });
    render(<BrowserShell />);
    expect(await screen.findByText("Browser database is unavailable")).toBeInTheDocument();
    expect(core.callsTo("get_browser_state")).toHaveLength(0);
    expect(localStorage.getItem("browser.bookmarks")).toBe("[]");
  });

  it("drops every subscription when the window goes away", async () => {
    const { view } = await startShell();
    view.unmount();
    expect(core.listenerCount("browser://tabs-changed")).toBe(0);
    expect(core.listenerCount("browser://shortcut")).toBe(0);
  });

  it("sends nothing outside the shell and shows the start page", async () => {
    core.uninstall();
    render(<BrowserShell />);
    expect(
      await screen.findByText("Run the desktop app to open websites in the native browser view."),
    ).toBeInTheDocument();
    expect(core.calls).toHaveLength(0);
  });
});

describe("events", () => {
  const snapshot = (tabs: Partial<BrowserSnapshot["tabs"][number]>[], activeTabId: string): BrowserSnapshot => ({
    tabs: tabs.map((tab, index) => newTab(`t${index}`, tab)),
    activeTabId,
  });

  it("applies its own snapshots and ignores other windows'", async () => {
    core.addTab({ url: "https://mine.test/", title: "Mine" });
    await startShell();
    expect(addressField()).toHaveValue("https://mine.test/");

    act(() =>
      core.emit(
        "browser://tabs-changed",
        snapshot([{ id: "x", windowLabel: "browser-window-2", url: "https://other.test/" }], "x"),
      ),
    );
    expect(addressField()).toHaveValue("https://mine.test/");

    act(() =>
      core.emit("browser://tabs-changed", snapshot([{ id: "t0", url: "https://next.test/", title: "Next" }], "t0")),
    );
    expect(addressField()).toHaveValue("https://next.test/");
    await waitFor(() => expect(core.title).toBe("Next — Zuvo"));
  });

  it("keeps the address being typed through reports about the same tab, not through a change of tab", async () => {
    const mine = core.addTab({ url: "https://mine.test/", title: "Mine" });
    const second = core.addTab({ url: "https://second.test/", title: "Second" });
    const { user } = await startShell();
    await user.click(addressField());
    await user.keyboard("typed");
    const tabs = [{ ...mine, title: "Mine, retitled" }, second];
    act(() => core.emit("browser://tabs-changed", snapshot(tabs, mine.id)));
    expect(addressField()).toHaveValue("typed");

    act(() => core.emit("browser://tabs-changed", snapshot(tabs, second.id)));
    expect(addressField()).toHaveValue("https://second.test/");
  });

  it("keeps what Ctrl+L selected selected through a report that comes before the window knows it has the keyboard", async () => {
    const mine = core.addTab({ url: "https://mine.test/", title: "Mine" });
    const { user } = await startShell();
    await user.click(addressField());
    await user.keyboard("left over");
    // The page takes the keyboard; Ctrl+L brings it back, and a report about the tab arrives
    // before the document has heard that it holds the keyboard again.
    act(() => addressField().blur());
    const focused = vi.spyOn(document, "hasFocus").mockReturnValue(false);
    try {
      await user.keyboard("{Control>}l{/Control}");
      act(() => core.emit("browser://tabs-changed", snapshot([{ ...mine, title: "Mine, retitled" }], mine.id)));
      // The report's address, selected: what is typed next replaces it.
      const field = addressField() as HTMLInputElement;
      expect(field).toHaveValue("https://mine.test/");
      expect([field.selectionStart, field.selectionEnd]).toEqual([0, "https://mine.test/".length]);
      await user.keyboard("new");
      act(() => core.emit("browser://tabs-changed", snapshot([{ ...mine, title: "Mine, again" }], mine.id)));
      expect(field).toHaveValue("new");
      // Once the field has lost the caret, a report shows the tab's address again.
      act(() => field.blur());
      act(() => core.emit("browser://tabs-changed", snapshot([{ ...mine, title: "Mine, once more" }], mine.id)));
      expect(addressField()).toHaveValue("https://mine.test/");
    } finally {
      focused.mockRestore();
    }
  });

  it("gives the keys after Ctrl+Tab and Ctrl+L to the tab Ctrl+Tab brings, however late its answer comes", async () => {
    core.addTab({ url: "https://first.test/", title: "First" });
    core.addTab({ url: "https://second.test/", title: "Second" });
    core.answerAfter("cycle_tab", 100);
    const { user } = await startShell();
    await waitFor(() => expect(core.title).toBe("First — Zuvo"));
    // Typed before the answer: the typing stays.
    await user.keyboard("{Control>}{Tab}{/Control}{Control>}l{/Control}abc");
    await waitFor(() => expect(core.title).toBe("Second — Zuvo"));
    expect(addressField()).toHaveValue("abc");
    // Nothing typed before the answer: its address comes selected, and the typing replaces it.
    await user.keyboard("{Escape}{Control>}{Tab}{/Control}{Control>}l{/Control}");
    await waitFor(() => expect(core.title).toBe("First — Zuvo"));
    const field = addressField() as HTMLInputElement;
    expect(field).toHaveValue("https://first.test/");
    expect([field.selectionStart, field.selectionEnd]).toEqual([0, "https://first.test/".length]);
    await user.keyboard("xyz");
    expect(field).toHaveValue("xyz");
  });

  it("titles the window after the active tab", async () => {
    core.addTab({ title: "New Tab" });
    await startShell();
    await waitFor(() => expect(core.title).toBe("Zuvo"));
    act(() => core.emit("browser://tabs-changed", snapshot([{ id: "t0", title: "" }], "t0")));
    await waitFor(() => expect(core.title).toBe("Zuvo"));
  });

  it("shows capture status and progress, and ends the progress on any other text", async () => {
    core.addTab({ url: "https://page.test/" });
    await startShell();
    act(() => core.emit("browser://capture-status", "Capturing full page…"));
    act(() => core.emit("browser://capture-progress", { completed: 1, total: 3 }));
    const bar = screen.getByRole("progressbar", { name: "Full page screenshot progress" });
    expect(bar).toHaveAttribute("aria-valuenow", "1");
    expect(screen.getByText("33%")).toBeInTheDocument();
    act(() => core.emit("browser://capture-status", "Capturing full page…"));
    expect(screen.getByRole("progressbar")).toBeInTheDocument();
    act(() => core.emit("browser://capture-status", "Screenshot cancelled."));
    expect(screen.queryByRole("progressbar")).toBeNull();
    expect(within(screen.getByRole("main")).getByRole("status")).toHaveTextContent("Screenshot cancelled.");
  });

  it("follows the split and answers the divider", async () => {
    core.addTab();
    await startShell();
    act(() => core.emit("browser://split-changed", splitLayout("a", "b")));
    expect(await screen.findByRole("button", { name: "Close split view" })).toBeInTheDocument();
    act(() => core.emit("browser://split-changed", null));
    expect(screen.queryByRole("button", { name: "Close split view" })).toBeNull();

    act(() => core.emit("browser://split-resize", 40));
    expect(core.callsTo("resize_tab_split")).toEqual([{ firstPanePercent: 40 }]);
    // The core holds no split here (only the event was sent): its refusal reaches the status line.
    expect(await screen.findByText("There is no active split")).toBeInTheDocument();
  });

  it("leaves a blank split tab's pane to a click that chooses it, and nothing to a tab with a page", async () => {
    core.addTab({ url: "https://page.test/", title: "Page", active: true });
    core.addTab();
    core.split = splitLayout("tab-1", "tab-2");
    const { user } = await startShell();
    const pane = await screen.findByRole("button", { name: "Show this tab" });
    // The second pane: right of the first half and the divider.
    expect(pane.style.left).toMatch(/0\.5/);
    await user.click(pane);
    await waitFor(() => expect(core.callsTo("select_tab").map((call) => call.tabId)).toEqual(["tab-2"]));
    // Chosen, the blank tab shows its start page in its pane; the page's pane is the core's.
    await waitFor(() => expect(screen.queryByRole("button", { name: "Show this tab" })).toBeNull());
  });

  it("runs menu shortcuts it knows and ignores the rest", async () => {
    core.addTab();
    await startShell();
    act(() => core.emit("browser://shortcut", "show-history"));
    act(() => core.emit("browser://shortcut", "new-private-tab"));
    await waitFor(() => expect(core.callsTo("create_tab")).toEqual([{ private: true }]));
    act(() => core.emit("browser://shortcut", "previous-tab-safari"));
    await waitFor(() =>
      expect(core.callsTo("cycle_tab")).toEqual([
        { backwards: true, orderedTabIds: ["tab-1", "tab-2"], knownRevision: expect.any(Number) },
      ]),
    );
  });

  it("takes a tab position only for its own window", async () => {
    localStorage.setItem("browser.sidebarSide", "right");
    const { view } = await startShell();
    const shell = view.container.querySelector(".browser-shell")!;
    act(() => core.emit("browser://tab-position-menu", { position: "top", windowLabel: "browser-window-3" }));
    expect(shell).toHaveAttribute("data-tab-position", "left");
    act(() => core.emit("browser://tab-position-menu", { position: "top", windowLabel: "main" }));
    expect(shell).toHaveAttribute("data-tab-position", "top");
    expect(shell).toHaveAttribute("data-sidebar-side", "right");
    act(() => core.emit("browser://tab-position-menu", { position: "left", windowLabel: "main" }));
    expect(shell).toHaveAttribute("data-sidebar-side", "left");
    await waitFor(() => expect(core.callsTo("sync_tab_position_menu").at(-1)).toEqual({ position: "left" }));
  });

  it("replaces history and downloads with the payload", async () => {
    core.addTab();
    await startShell();
    const download = {
      id: "download-1",
      url: "",
      filename: "f",
      path: "/f",
      status: "completed" as const,
      bytesReceived: 1,
    };
    act(() =>
      core.emit(
        "browser://downloads-changed",
        Array.from({ length: 100 }, () => download),
      ),
    );
    expect(screen.getByText("99+")).toBeInTheDocument();
    act(() =>
      core.emit(
        "browser://downloads-changed",
        Array.from({ length: 99 }, () => download),
      ),
    );
    expect(screen.getByRole("button", { name: "Recent downloads, 99 items" })).toHaveTextContent("99");
  });

  it("opens a launch request from a second launch in a new tab", async () => {
    core.addTab();
    await startShell();
    act(() => core.emit("browser://launch-request", { url: "https://second.test/", private: false }));
    await waitFor(() => expect(core.callsTo("navigate")).toEqual([{ tabId: "tab-2", url: "https://second.test/" }]));
    expect(core.callsTo("create_tab")).toEqual([{ private: false }]);
  });

  it("sends each of several launch requests arriving together to a tab of its own", async () => {
    core.addTab();
    await startShell();
    // As the core does: the tab is added and activated at once, the answer (the window's
    // active tab at that later moment) comes after the session write and layout.
    core.handle("create_tab", async () => {
      const tab = core.addTab();
      core.tabs.forEach((candidate) => (candidate.active = candidate === tab));
      core.activeTabId = tab.id;
      await new Promise((resolve) => setTimeout(resolve, 20));
      return core.snapshot();
    });
    const urls = ["https://one.test/", "https://two.test/", "https://three.test/"];
    act(() => urls.forEach((url) => core.emit("browser://launch-request", { url, private: false })));
    await waitFor(() => expect(core.callsTo("navigate")).toHaveLength(3));
    const navigations = core.callsTo("navigate") as { tabId: string; url: string }[];
    expect(new Set(navigations.map((call) => call.tabId)).size).toBe(3);
    expect(navigations.map((call) => call.url).sort()).toEqual([...urls].sort());
  });
});

describe("internal pages", () => {
  it("reuses an open History tab and creates a new one after it was closed", async () => {
    core.addTab({ url: "https://site.test/" });
    await startShell();
    act(() => core.emit("browser://show-history", null));
    await waitFor(() => expect(screen.getByRole("heading", { name: "History" })).toBeInTheDocument());
    const order = core.calls.map((call) => `${call.name} ${JSON.stringify(call.args)}`);
    expect(order.indexOf('set_settings_open {"open":true}')).toBeLessThan(order.indexOf("create_tab {}"));
    expect(core.callsTo("create_tab")).toEqual([{}]);
    await waitFor(() => expect(core.title).toBe("history — Zuvo"));
    expect(JSON.parse(localStorage.getItem("browser.historyTabs")!)).toEqual(["tab-2"]);

    act(() => core.emit("browser://tabs-changed", selectFirst()));
    act(() => core.emit("browser://show-history", null));
    await waitFor(() => expect(core.callsTo("select_tab").at(-1)).toEqual({ tabId: "tab-2", knownRevision: 0 }));
    expect(core.callsTo("create_tab")).toHaveLength(1);

    act(() =>
      core.emit("browser://tabs-changed", {
        tabs: core.snapshot().tabs.filter((t) => t.id !== "tab-2"),
        activeTabId: "tab-1",
      }),
    );
    await waitFor(() => expect(JSON.parse(localStorage.getItem("browser.historyTabs")!)).toEqual([]));
    core.tabs = core.tabs.filter((t) => t.id !== "tab-2");
    act(() => core.emit("browser://show-history", null));
    await waitFor(() => expect(core.callsTo("create_tab")).toHaveLength(2));
  });

  it("turns the History tab into a page tab when the menu opens an address", async () => {
    core.addTab();
    await startShell();
    act(() => core.emit("browser://show-history", null));
    await screen.findByRole("heading", { name: "History" });
    act(() => core.emit("browser://open-url-from-menu", "https://menu.test/"));
    await waitFor(() => expect(core.callsTo("navigate")).toEqual([{ tabId: "tab-2", url: "https://menu.test/" }]));
    expect(screen.queryByRole("heading", { name: "History" })).toBeNull();
    await waitFor(() => expect(core.callsTo("set_settings_open").at(-1)).toEqual({ open: false }));
  });

  it("turns the History tab into a page tab when the suggestions popup sent it to an address", async () => {
    core.addTab();
    await startShell();
    act(() => core.emit("browser://show-history", null));
    await screen.findByRole("heading", { name: "History" });
    // The popup's pick goes to the core, which loads it in the active tab and reports the tab.
    core.tabs.find((tab) => tab.id === "tab-2")!.url = "https://picked.test/";
    act(() => core.emit("browser://tabs-changed", core.snapshot()));
    await waitFor(() => expect(screen.queryByRole("heading", { name: "History" })).toBeNull());
    await waitFor(() => expect(core.callsTo("set_settings_open").at(-1)).toEqual({ open: false }));
  });

  it("reports a failed History page and closes the cover again", async () => {
    core.addTab();
    await startShell();
    core.handle("create_tab", () => {
      throw "Browser state is unavailable";
    });
    act(() => core.emit("browser://show-history", null));
    expect(await screen.findByText("Browser state is unavailable")).toBeInTheDocument();
    expect(core.callsTo("set_settings_open").slice(-2)).toEqual([{ open: true }, { open: false }]);
    expect(core.callsTo("get_history")).toHaveLength(1);
  });
});

function selectFirst(): BrowserSnapshot {
  core.tabs.forEach((tab) => (tab.active = tab.id === "tab-1"));
  core.activeTabId = "tab-1";
  return core.snapshot();
}

describe("address field with the in-page list", () => {
  beforeEach(() => {
    drawSuggestionsInPage(true);
    core.addTab({ url: "https://start.test/" });
    core.history = Array.from({ length: 10 }, (_, i) => ({
      id: String(i),
      url: `https://match.test/${i}`,
      title: `Match ${i}`,
      visitedAt: 0,
    }));
  });
  afterEach(() => drawSuggestionsInPage(false));

  it("sends the typed text to the active tab and clears the status line", async () => {
    const { user } = await startShell();
    await user.clear(addressField());
    await user.type(addressField(), "two words{Enter}");
    await waitFor(() => expect(core.callsTo("navigate")).toEqual([{ tabId: "tab-1", url: "two words" }]));
    expect(addressField()).not.toHaveFocus();
  });

  it("shows the core's refusal in the status line", async () => {
    const { user } = await startShell();
    await user.clear(addressField());
    await user.type(addressField(), "ftp://x{Escape}{Enter}");
    expect(await within(screen.getByRole("main")).findByRole("status")).toHaveTextContent(
      "Only HTTP(S) URLs without embedded credentials are allowed",
    );
  });

  it("keeps a sentence until a new tab: neither the new tab nor the one before shows it after, a report keeps it", async () => {
    const { user } = await startShell();
    await user.clear(addressField());
    await user.type(addressField(), "ftp://x{Escape}{Enter}");
    const refusal = "Only HTTP(S) URLs without embedded credentials are allowed";
    expect(await within(screen.getByRole("main")).findByRole("status")).toHaveTextContent(refusal);
    // A report about the same tab (its title) leaves the sentence.
    act(() => core.emit("browser://tabs-changed", core.snapshot()));
    expect(within(screen.getByRole("main")).getByRole("status")).toHaveTextContent(refusal);
    act(() => core.emit("browser://shortcut", "new-tab"));
    await waitFor(() => expect(core.callsTo("create_tab")).toHaveLength(1));
    await waitFor(() => expect(screen.queryByText(refusal)).toBeNull());
    act(() => core.emit("browser://shortcut", "previous-tab"));
    await waitFor(() => expect(core.callsTo("cycle_tab")).toHaveLength(1));
    expect(screen.queryByText(refusal)).toBeNull();
  });

  it("moves the selection with the arrow keys, wrapping, and opens the chosen row", async () => {
    const { user } = await startShell();
    await user.clear(addressField());
    await user.type(addressField(), "match");
    const list = screen.getByRole("listbox", { name: "Bookmarks and history suggestions" });
    expect(list.querySelectorAll('[role="option"]')).toHaveLength(8);
    expect(addressField()).toHaveAttribute("aria-activedescendant", "address-suggestion-0");
    await user.keyboard("{ArrowUp}");
    expect(addressField()).toHaveAttribute("aria-activedescendant", "address-suggestion-7");
    await user.keyboard("{ArrowDown}{ArrowDown}");
    expect(screen.getByRole("option", { selected: true })).toHaveClass("is-active");
    expect(addressField()).toHaveAttribute("aria-activedescendant", "address-suggestion-1");
    await user.type(addressField(), " 1");
    expect(addressField()).toHaveAttribute("aria-activedescendant", "address-suggestion-0");
    await user.keyboard("{Enter}");
    await waitFor(() => expect(core.callsTo("navigate")).toEqual([{ tabId: "tab-1", url: "https://match.test/1" }]));
    expect(screen.queryByRole("listbox")).toBeNull();
  });

  it("keeps the list of what is typed right after the field was left and taken again", async () => {
    const { user } = await startShell();
    await user.clear(addressField());
    act(() => addressField().blur());
    // Back in the field and typing within the moment the list takes to close after a blur.
    act(() => addressField().focus());
    await user.type(addressField(), "match");
    // A timer set after the blur's, for as long as it, runs after it: the close was due by then.
    await act(() => new Promise((resolve) => window.setTimeout(resolve, BLUR_CLOSE_DELAY_MS)));
    expect(screen.getByRole("listbox", { name: "Bookmarks and history suggestions" })).toBeVisible();
  });

  it("closes the list with Escape and then sends the text as typed", async () => {
    const { user } = await startShell();
    await user.clear(addressField());
    await user.type(addressField(), "match{Escape}");
    expect(screen.queryByRole("listbox")).toBeNull();
    expect(addressField()).toHaveValue("match");
    await user.keyboard("{Enter}");
    await waitFor(() => expect(core.callsTo("navigate")).toEqual([{ tabId: "tab-1", url: "match" }]));
  });

  it("opens a row pressed with the pointer", async () => {
    const { user } = await startShell();
    await user.clear(addressField());
    await user.type(addressField(), "match 3");
    await user.click(screen.getByRole("option", { name: /Match 3/ }));
    await waitFor(() => expect(core.callsTo("navigate")).toEqual([{ tabId: "tab-1", url: "https://match.test/3" }]));
  });
});

describe("start page", () => {
  // The page gives way to the website once the tab has an address, so each starts afresh.
  it.each([
    [
      "its search",
      async (user: ReturnType<typeof userEvent.setup>) =>
        user.type(screen.getByRole("textbox", { name: "Search the web" }), "cats{Enter}"),
      "cats",
    ],
    [
      "a quick link",
      async (user: ReturnType<typeof userEvent.setup>) => user.click(screen.getByRole("button", { name: "Wikipedia" })),
      "https://www.wikipedia.org/",
    ],
  ])("sends %s to the active tab", async (_what, use, url) => {
    core.addTab();
    const { user } = await startShell();
    await use(user);
    await waitFor(() => expect(core.callsTo("navigate")).toEqual([{ tabId: "tab-1", url }]));
  });
});

describe("keyboard", () => {
  it("maps Ctrl shortcuts pressed in the interface to their actions", async () => {
    core.addTab({ url: "https://a.test/" });
    const { user } = await startShell();
    await user.keyboard("{Control>}t{/Control}");
    await waitFor(() => expect(core.callsTo("create_tab")).toEqual([{ private: false }]));
    await user.keyboard("{Control>}r{/Control}");
    await waitFor(() => expect(core.callsTo("reload")).toHaveLength(1));
    await user.keyboard("{Control>}l{/Control}");
    expect(addressField()).toHaveFocus();
  });

  it("opens the find bar and closes it with Escape", async () => {
    core.addTab({ url: "https://a.test/" });
    const { user } = await startShell();
    await user.keyboard("{Control>}f{/Control}");
    expect(screen.getByRole("form", { name: "Find in page" })).toBeInTheDocument();
    await user.keyboard("{Escape}");
    expect(screen.queryByRole("form", { name: "Find in page" })).toBeNull();
    expect(screen.getByRole("button", { name: "Find in page" })).toHaveAttribute("title", "Find in page (Ctrl+F)");
  });
});

describe("page-slot bounds", () => {
  it.each([
    [true, false, 1000, 380],
    [true, false, 300, 296],
    [true, true, 1000, 0],
    [false, false, 1000, 0],
  ])("popover open %s, native %s, window %d reserves %d", (open, native, width, reserved) => {
    expect(reservedPopoverWidth(open, native, width)).toBe(reserved);
  });

  // jsdom lays nothing out: the slot's rectangle is taken from the layout the shell shows,
  // as a browser would place it (the sidebar 260 wide, or 48 collapsed; a strip 40 high).
  function slotRectOf(slot: Element): DOMRect {
    const shell = slot.closest(".browser-shell") as HTMLElement;
    const position = shell.dataset.tabPosition;
    const side = shell.dataset.sidebarCollapsed === "true" ? 48 : 260;
    const [x, y] = {
      left: [side, 50],
      right: [0, 50],
      top: [0, 90],
      bottom: [0, 50],
    }[position ?? "left"] ?? [0, 0];
    const width = position === "left" || position === "right" ? 1000 - side : 1000;
    return {
      x,
      y,
      left: x,
      top: y,
      width,
      height: 600,
      right: x + width,
      bottom: y + 600,
      toJSON: () => ({}),
    } as DOMRect;
  }

  it.each([
    ["left", "right", { x: 0, y: 50 }],
    ["right", "left", { x: 260, y: 50 }],
    ["top", "bottom", { x: 0, y: 50 }],
    ["bottom", "top", { x: 0, y: 90 }],
    ["left", "top", { x: 0, y: 90 }],
    ["left", "collapse", { x: 48, y: 50 }],
  ])("from %s, %s moves the page view to its slot", async (from, change, expected) => {
    const measured = vi.spyOn(HTMLElement.prototype, "getBoundingClientRect").mockImplementation(function (
      this: HTMLElement,
    ) {
      return this.classList.contains("webview-slot") ? slotRectOf(this) : new DOMRect();
    });
    try {
      localStorage.setItem("browser.tabPosition", from);
      core.addTab({ url: "https://a.test/", title: "A" });
      const { user } = await startShell();
      core.calls.length = 0;
      if (change === "collapse") await user.click(screen.getByRole("button", { name: "Collapse sidebar" }));
      else act(() => core.emit("browser://tab-position-menu", { position: change as "left", windowLabel: "main" }));
      await waitFor(() => expect(core.callsTo("set_view_bounds").at(-1)).toMatchObject(expected));
    } finally {
      measured.mockRestore();
    }
  });

  it("reports the slot once observation starts", async () => {
    core.addTab();
    await startShell();
    await waitFor(() => expect(core.callsTo("set_view_bounds").length).toBeGreaterThan(0));
    expect(core.callsTo("set_view_bounds")[0]).toEqual({ x: 0, y: 0, width: 1, height: 0 });
  });
});
