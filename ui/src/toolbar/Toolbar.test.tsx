import { act, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { FakeCore } from "../test/fakeBridge";
import { BrowserShell } from "../app/BrowserShell";

let core: FakeCore;
beforeEach(() => {
  core = new FakeCore().install();
});
afterEach(() => core.uninstall());

/** The core's tree is in the window (the star then knows what is bookmarked). */
async function bookmarksLoaded() {
  await waitFor(() => expect(core.callsTo("load_bookmarks")).toHaveLength(1));
  await act(() => new Promise((resolve) => setTimeout(resolve, 0)));
}

async function start() {
  const user = userEvent.setup();
  render(<BrowserShell />);
  await waitFor(() => expect(core.callsTo("get_downloads")).toHaveLength(1));
  return user;
}

describe("toolbar", () => {
  it("enables navigation buttons from the active tab and sends their commands", async () => {
    core.addTab({ url: "https://a.test/", canGoBack: true, loading: true });
    const user = await start();
    expect(screen.getByRole("button", { name: "Go forward" })).toBeDisabled();
    await user.click(screen.getByRole("button", { name: "Go back" }));
    await user.click(screen.getByRole("button", { name: "Stop loading" }));
    await waitFor(() => expect(core.callsTo("stop_loading")).toEqual([{ tabId: "tab-1" }]));
    expect(core.callsTo("go_back")).toEqual([{ tabId: "tab-1" }]);
    expect(screen.getByRole("group", { name: "Page navigation" })).toBeInTheDocument();
  });

  it("shows a bookmarked page with the filled star", async () => {
    core.addTab({ url: "https://kept.test/" });
    core.bookmarks = [{ id: "1", type: "bookmark", title: "Kept", url: "https://kept.test/" }];
    await start();
    const star = await screen.findByRole("button", { name: "Page bookmarked" });
    expect(star).toHaveAttribute("aria-pressed", "true");
  });

  it("gives a page starred before its tab showed an icon that icon once it comes", async () => {
    const icon = "data:image/png;base64,iVBORw0KGgo=";
    core.addTab({ url: "https://fresh.test/", title: "Fresh" });
    let answer = (_: string) => {};
    core.handle("get_tab_favicon", () => new Promise<string>((resolve) => (answer = resolve)));
    const user = await start();
    await waitFor(() => expect(core.callsTo("get_tab_favicon")).toHaveLength(1));
    await user.click(screen.getByRole("button", { name: "Bookmark this page" }));
    await waitFor(() => expect(core.bookmarks).toMatchObject([{ url: "https://fresh.test/" }]));
    expect(core.bookmarks[0]).not.toHaveProperty("favicon");
    act(() => answer(icon));
    await waitFor(() => expect(core.bookmarks).toMatchObject([{ url: "https://fresh.test/", favicon: icon }]));
  });

  it("disables page tools without an address", async () => {
    core.addTab();
    await start();
    expect(screen.getByRole("button", { name: "Page security and permissions" })).toBeDisabled();
    expect(screen.getByRole("button", { name: "Bookmark this page" })).toBeDisabled();
    expect(screen.getByRole("button", { name: "Open in another browser" })).toBeDisabled();
  });

  it("opens the security popover with provisional information, then the last it read", async () => {
    core.addTab({ url: "https://secure.test/path" });
    const info = {
      origin: "https://secure.test",
      secureHttps: true,
      location: "granted",
      camera: "denied",
      microphone: "prompt",
      playingAudio: false,
    };
    // The core does not build the security popover yet; this is how it will answer.
    core.handle("toggle_page_security_popover", () => true);
    core.handle("update_page_security_popover", () => true);
    core.handle("get_page_security_info", () => info);
    const user = await start();
    const button = screen.getByRole("button", { name: "Page security and permissions" });
    await user.click(button);
    expect(core.callsTo("toggle_page_security_popover")[0]).toMatchObject({
      info: {
        origin: "https://secure.test",
        secureHttps: true,
        location: "unknown",
        camera: "unknown",
        microphone: "unknown",
        playingAudio: false,
      },
    });
    await waitFor(() => expect(core.callsTo("update_page_security_popover")).toHaveLength(1));
    expect(button).toHaveAttribute("aria-pressed", "true");
    // The press itself tells the interface the native popover went away, then toggles.
    await user.click(button);
    await waitFor(() => expect(core.callsTo("toggle_page_security_popover")).toHaveLength(2));
  });

  it("offers the other browsers in a native menu and opens the chosen one", async () => {
    core.addTab({ url: "https://page.test/" });
    core.browsers = [
      { id: "firefox.desktop", name: "Firefox" },
      { id: "vendor-gamma.desktop", name: "Gamma" },
    ];
    core.menuChoice = "browser:firefox.desktop";
    const user = await start();
    await user.click(screen.getByRole("button", { name: "Open in another browser" }));
    await waitFor(() => expect(core.launched).toEqual([{ browserId: "firefox.desktop", url: "https://page.test/" }]));
    expect(core.callsTo("open_in_external_browser")).toEqual([{ tabId: "tab-1", browserId: "firefox.desktop" }]);
    const menu = core.calls.find((call) => call.name === "plugin:menu|popup")!.args;
    expect(menu.items).toEqual([
      { id: "", text: "Open page in…", enabled: false },
      { id: "browser:firefox.desktop", text: "Firefox" },
      { id: "browser:vendor-gamma.desktop", text: "Gamma" },
    ]);
  });

  it("says so in disabled items when no other browser is installed, and for a private tab", async () => {
    core.addTab({ url: "https://page.test/", private: true });
    const user = await start();
    await user.click(screen.getByRole("button", { name: "Open in another browser" }));
    await waitFor(() => expect(core.callsTo("plugin:menu|popup" as never)).toHaveLength(1));
    const menu = core.calls.find((call) => call.name === "plugin:menu|popup")!.args;
    expect(menu.items).toEqual([
      { id: "", text: "Opens using the other browser’s session", enabled: false },
      { id: "", text: "No other browsers found", enabled: false },
    ]);
    expect(core.callsTo("open_in_external_browser")).toEqual([]);
  });

  it("keeps the native downloads popover in step with the core", async () => {
    core.addTab();
    let shown = true;
    core.handle("control_downloads_popover", () => shown);
    const user = await start();
    await waitFor(() => expect(core.callsTo("control_downloads_popover")[0]).toMatchObject({ action: "close" }));
    const trigger = screen.getByRole("button", { name: "Recent downloads" });
    await user.click(trigger);
    expect(core.callsTo("control_downloads_popover").map((args) => args.action)).toContain("toggle");
    await waitFor(() => expect(trigger).toHaveAttribute("aria-expanded", "true"));
    await waitFor(() => expect(core.callsTo("control_downloads_popover").at(-1)).toMatchObject({ action: "update" }));
    shown = false;
    await waitFor(() => expect(trigger).toHaveAttribute("aria-expanded", "false"), { timeout: 3000 });
  });

  it("opens the native downloads popover at a press while a download moves on before the core answers", async () => {
    core.addTab({ url: "https://page.test/" });
    // The core's own rules: "close" closes, "toggle" flips at once and answers once let go.
    let shown = false;
    let answerToggle = () => {};
    core.handle("control_downloads_popover", async ({ action }) => {
      if (action === "close") shown = false;
      if (action === "toggle") {
        shown = !shown;
        const now = shown;
        await new Promise<void>((resolve) => (answerToggle = resolve));
        return now;
      }
      return shown;
    });
    const user = await start();
    await waitFor(() => expect(core.callsTo("control_downloads_popover")).toHaveLength(1));
    const trigger = screen.getByRole("button", { name: "Recent downloads" });
    await user.click(trigger);
    expect(shown).toBe(true);
    // The file comes in while the press's answer is on its way.
    for (let received = 1; received <= 3; received += 1) {
      act(() =>
        core.emit("browser://downloads-changed", [
          {
            id: "download-1",
            url: "https://page.test/big.bin",
            filename: "big.bin",
            path: "/tmp/big.bin",
            status: "downloading",
            bytesReceived: received,
          },
        ]),
      );
    }
    act(() => answerToggle());
    await waitFor(() => expect(trigger).toHaveAttribute("aria-expanded", "true"));
    await waitFor(() => expect(core.callsTo("control_downloads_popover").at(-1)).toMatchObject({ action: "update" }));
    expect(shown).toBe(true);
    expect(core.callsTo("control_downloads_popover").filter((call) => call.action === "close")).toHaveLength(1);
  });

  it("shows the find count and searches backwards with Shift+Enter", async () => {
    core.addTab({ url: "https://page.test/" });
    core.handle("find_in_page", (args) => (args.query === "one" ? 1 : 0));
    const user = await start();
    await user.click(screen.getByRole("button", { name: "Find in page" }));
    const field = screen.getByRole("textbox", { name: "Find in page" });
    await user.type(field, "one");
    expect(await screen.findByText("1 match")).toBeInTheDocument();
    await waitFor(() =>
      expect(core.callsTo("find_in_page")).toEqual([{ tabId: "tab-1", query: "one", backwards: false }]),
    );
    await user.keyboard("{Shift>}{Enter}{/Shift}");
    await waitFor(() => expect(core.callsTo("find_in_page").at(-1)).toMatchObject({ backwards: true }));
    await user.clear(field);
    expect(screen.queryByText(/match/)).toBeNull();
  });

  it("searches the start page a tab without an address shows, not the page view behind it", async () => {
    core.addTab({ url: "" });
    const user = await start();
    expect(await screen.findByText("Where to?")).toBeInTheDocument();
    await user.click(screen.getByRole("button", { name: "Find in page" }));
    const field = screen.getByRole("textbox", { name: "Find in page" });
    await user.type(field, "where");
    expect(await screen.findByText("1 match")).toBeInTheDocument();
    await user.clear(field);
    await user.type(field, "nowhere at all");
    expect(await screen.findByText("0 matches")).toBeInTheDocument();
    await user.keyboard("{Escape}");
    await act(() => new Promise((resolve) => setTimeout(resolve, 50)));
    expect(core.callsTo("find_in_page")).toEqual([]);
  });

  it("takes the found match's mark away from the page when the bar closes, and from a tab it left", async () => {
    core.addTab({ url: "https://page.test/" });
    core.addTab({ url: "https://other.test/" });
    core.handle("find_in_page", (args) => (args.query ? 2 : 0));
    const user = await start();
    const clearing = (tabId: string) => ({ tabId, query: "", backwards: false });
    await user.click(screen.getByRole("button", { name: "Find in page" }));
    await user.type(screen.getByRole("textbox", { name: "Find in page" }), "two");
    expect(await screen.findByText("2 matches")).toBeInTheDocument();
    const active = core.callsTo("find_in_page")[0].tabId as string;
    const other = active === "tab-1" ? "tab-2" : "tab-1";

    // Another tab while the bar is open: the one left loses its mark, the new one is searched.
    act(() => core.emit("browser://tabs-changed", { ...core.snapshot(), activeTabId: other }));
    await waitFor(() => expect(core.callsTo("find_in_page")).toContainEqual(clearing(active)));
    await waitFor(() => expect(core.callsTo("find_in_page").at(-1)).toMatchObject({ tabId: other, query: "two" }));

    await user.keyboard("{Escape}");
    await waitFor(() => expect(core.callsTo("find_in_page").at(-1)).toEqual(clearing(other)));
    // Closed, and nothing marked: no more calls.
    const calls = core.callsTo("find_in_page").length;
    await user.click(screen.getByRole("button", { name: "Find in page" }));
    await user.keyboard("{Escape}");
    await act(() => new Promise((resolve) => setTimeout(resolve, 50)));
    expect(core.callsTo("find_in_page")).toHaveLength(calls);
  });
});

describe("bookmark star", () => {
  it("adds the page once, first at the top level, and saves the tree", async () => {
    core.addTab({ url: "https://new.test/", title: "" });
    core.bookmarks = [{ id: "1", type: "bookmark", title: "Old", url: "https://old.test/" }];
    const user = await start();
    await bookmarksLoaded();
    await user.click(screen.getByRole("button", { name: "Bookmark this page" }));
    expect(within(screen.getByRole("main")).getByRole("status")).toHaveTextContent("Bookmark added.");
    // The loaded tree was not sent back: the first save is the change.
    await waitFor(() => expect(core.callsTo("save_bookmarks")).toHaveLength(1));
    const saved = core.callsTo("save_bookmarks")[0].bookmarks as Array<Record<string, unknown>>;
    expect(saved[0]).toMatchObject({ type: "bookmark", title: "https://new.test/", url: "https://new.test/" });
    // The star gives no description at all, not an empty one.
    expect(saved[0]).not.toHaveProperty("description");
    expect(saved[1]).toMatchObject({ id: "1" });
    await user.click(screen.getByRole("button", { name: "Page bookmarked" }));
    expect(within(screen.getByRole("main")).getByRole("status")).toHaveTextContent("This page is already bookmarked.");
  });

  it("applies a tree another window saved without sending it back, and saves the next own change", async () => {
    core.addTab({ url: "https://mine.test/", title: "Mine" });
    const user = await start();
    await bookmarksLoaded();
    const fromOtherWindow = [{ id: "o", type: "bookmark" as const, title: "Other", url: "https://other.test/" }];
    act(() => core.emit("browser://bookmarks-changed", fromOtherWindow));
    await act(() => new Promise((resolve) => setTimeout(resolve, 50)));
    expect(core.callsTo("save_bookmarks")).toHaveLength(0);
    await user.click(screen.getByRole("button", { name: "Bookmark this page" }));
    await waitFor(() => expect(core.callsTo("save_bookmarks")).toHaveLength(1));
    const saved = core.callsTo("save_bookmarks")[0].bookmarks as Array<Record<string, unknown>>;
    expect(saved.map((node) => node.url)).toEqual(["https://mine.test/", "https://other.test/"]);
  });

  it("never saves before the bookmarks were loaded", async () => {
    core.addTab({ url: "https://new.test/" });
    core.handle("load_bookmarks", () => {
      throw "Browser database is unavailable";
    });
    render(<BrowserShell />);
    expect(await screen.findByText("Browser database is unavailable")).toBeInTheDocument();
    expect(core.callsTo("save_bookmarks")).toHaveLength(0);
  });
});
