import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { FakeCore } from "../test/fakeBridge";
import { BrowserShell } from "../app/BrowserShell";

let core: FakeCore;

beforeEach(() => {
  core = new FakeCore().install();
});

afterEach(() => {
  core.uninstall();
  vi.restoreAllMocks();
});

async function startShell() {
  const user = userEvent.setup();
  render(<BrowserShell />);
  await waitFor(() => expect(core.callsTo("get_downloads")).toHaveLength(1));
  return user;
}

async function openPage(
  event: "browser://open-settings" | "browser://show-history" | "browser://show-all-downloads",
  title: string,
) {
  act(() => core.emit(event, null));
  return screen.findByRole("region", { name: title });
}

describe("Settings page", () => {
  it("shows every section in order with the starter filter state", async () => {
    core.addTab();
    await startShell();
    const page = await openPage("browser://open-settings", "Settings");
    const headings = within(page)
      .getAllByRole("heading", { level: 2 })
      .map((h) => h.textContent);
    expect(headings).toEqual(["General", "Appearance", "Privacy", "About"]);
    expect(page).toHaveTextContent(
      "The built-in starter rules are active until EasyList is updated. Changes reload open website tabs.",
    );
    expect(page).toHaveTextContent(
      "0 supported rules · Using the built-in starter set. The compiler skips unsupported EasyList syntax.",
    );
    expect(page).toHaveTextContent("Open a website to manage its filter exception.");
    expect(within(page).getByRole("button", { name: "Disable for site" })).toBeDisabled();
    expect(within(page).getByRole("button", { name: "Turn off" })).toBeEnabled();
    expect(page).toHaveTextContent(/Version 0\.1\.4 · Build \S+ · Built /);
  });

  it("moves tabs and sidebar together and sets the colour scheme and the page menu flag", async () => {
    core.addTab();
    const user = await startShell();
    const page = await openPage("browser://open-settings", "Settings");
    const pressed = (group: string) =>
      within(within(page).getByRole("group", { name: group }))
        .getAllByRole("button")
        .filter((button) => button.getAttribute("aria-pressed") === "true")
        .map((button) => button.getAttribute("aria-label"));

    await user.click(within(page).getByRole("button", { name: "Tabs on right" }));
    expect(pressed("Tab position")).toEqual(["Tabs on right"]);
    expect(pressed("Bookmarks sidebar position")).toEqual(["Bookmarks sidebar on right"]);
    await waitFor(() => expect(core.callsTo("sync_tab_position_menu").at(-1)).toEqual({ position: "right" }));

    await user.click(within(page).getByRole("button", { name: "Tabs on top" }));
    await user.click(within(page).getByRole("button", { name: "Bookmarks sidebar on left" }));
    expect(pressed("Tab position")).toEqual(["Tabs on top"]);
    expect(localStorage.getItem("browser.sidebarSide")).toBe("left");

    await user.click(within(page).getByRole("button", { name: "Tabs on left" }));
    await user.click(within(page).getByRole("button", { name: "Bookmarks sidebar on right" }));
    expect(pressed("Tab position")).toEqual(["Tabs on right"]);

    await user.selectOptions(within(page).getByRole("combobox", { name: "Color scheme" }), "dark");
    expect(localStorage.getItem("browser.theme")).toBe("dark");

    await user.click(within(page).getByRole("checkbox"));
    expect(within(page).getByText("Off")).toBeInTheDocument();
    await waitFor(() => expect(core.callsTo("set_page_context_menu_enabled").at(-1)).toEqual({ enabled: false }));
  });

  it("turns filtering off and on, busy while the core works, and shows a failure", async () => {
    core.addTab();
    const user = await startShell();
    const page = await openPage("browser://open-settings", "Settings");
    let finish: (value: Record<string, unknown>) => void = () => undefined;
    core.handle(
      "set_filtering_enabled",
      ({ enabled }) => new Promise((resolve) => (finish = (v) => resolve({ ...v, enabled }))),
    );
    await user.click(within(page).getByRole("button", { name: "Turn off" }));
    expect(within(page).getByRole("button", { name: "Turn off" })).toBeDisabled();
    expect(within(page).getByRole("button", { name: "Updating…" })).toBeDisabled();
    await act(async () => finish({ ...core.filterSettings }));
    expect(core.callsTo("set_filtering_enabled")).toEqual([{ enabled: false }]);
    expect(await within(page).findByRole("button", { name: "Turn on" })).toBeEnabled();
    expect(page).toHaveTextContent("Ad and tracker blocking is disabled.");

    core.handle("set_filtering_enabled", () => {
      throw "Filter settings could not be saved";
    });
    await user.click(within(page).getByRole("button", { name: "Turn on" }));
    expect(await within(page).findByText("Filter settings could not be saved")).toBeInTheDocument();
    expect(within(page).getByRole("button", { name: "Turn on" })).toBeEnabled();
  });

  it("updates EasyList through its three progress texts and clears busy and progress", async () => {
    core.addTab();
    const user = await startShell();
    const page = await openPage("browser://open-settings", "Settings");
    let finish: () => void = () => undefined;
    core.handle(
      "update_filter_list",
      () =>
        new Promise((resolve) => {
          finish = () => resolve({ ...core.filterSettings, updatedAt: 1_700_000_000, acceptedRules: 45678 });
        }),
    );
    await user.click(within(page).getByRole("button", { name: "Update EasyList" }));
    const status = within(page).getByRole("status");
    expect(status).toHaveTextContent("Connecting to EasyList…");
    expect(within(page).getByRole("progressbar", { name: "EasyList download progress" })).not.toHaveAttribute("value");
    expect(within(page).getByRole("button", { name: "Updating…" })).toBeDisabled();

    act(() =>
      core.emit("browser://filter-update-progress", { phase: "downloading", receivedBytes: 50, totalBytes: 200 }),
    );
    expect(status).toHaveTextContent("Downloading EasyList… 25%");
    expect(within(page).getByRole("progressbar", { name: "EasyList download progress" })).toHaveAttribute(
      "value",
      "25",
    );

    act(() =>
      core.emit("browser://filter-update-progress", { phase: "compiling", receivedBytes: 200, totalBytes: 200 }),
    );
    expect(status).toHaveTextContent("Compiling rules…");
    expect(within(page).queryByRole("progressbar")).toBeNull();

    await act(async () => finish());
    expect(within(page).queryByRole("status")).toBeNull();
    expect(within(page).getByRole("button", { name: "Update EasyList" })).toBeEnabled();
    expect(page).toHaveTextContent("45,678 supported rules · Updated");
    expect(page).toHaveTextContent("EasyList based blocking is active for new and reloaded pages.");

    core.handle("update_filter_list", () => {
      throw "EasyList download task failed: offline";
    });
    await user.click(within(page).getByRole("button", { name: "Update EasyList" }));
    expect(await within(page).findByText("EasyList download task failed: offline")).toBeInTheDocument();
    expect(within(page).queryByRole("status")).toBeNull();
    expect(within(page).getByRole("button", { name: "Update EasyList" })).toBeEnabled();
  });

  it("keeps the site exception of the website Settings was opened from", async () => {
    core.addTab({ url: "https://news.test:8443/story" });
    const user = await startShell();
    const page = await openPage("browser://open-settings", "Settings");
    expect(page).toHaveTextContent("Allow requests on news.test by disabling filtering for this site.");
    await user.click(within(page).getByRole("button", { name: "Disable for site" }));
    expect(await within(page).findByRole("button", { name: "Enable for site" })).toBeEnabled();
    await user.click(within(page).getByRole("button", { name: "Enable for site" }));
    await within(page).findByRole("button", { name: "Disable for site" });
    expect(core.callsTo("set_filter_site_exception")).toEqual([
      { domain: "news.test", enabled: true },
      { domain: "news.test", enabled: false },
    ]);
  });

  it("tells the core the real state when the Settings tab cannot be made", async () => {
    core.addTab({ url: "https://site.test/" });
    await startShell();
    core.handle("create_tab", () => {
      throw "Browser state is unavailable";
    });
    act(() => core.emit("browser://open-settings", null));
    expect(await screen.findByText("Browser state is unavailable")).toBeInTheDocument();
    expect(core.callsTo("set_settings_open").slice(-2)).toEqual([{ open: true }, { open: false }]);
  });

  it("clears browsing data only after its confirmation", async () => {
    core.addTab();
    const user = await startShell();
    const page = await openPage("browser://open-settings", "Settings");
    const confirm = vi.spyOn(window, "confirm").mockReturnValueOnce(false).mockReturnValueOnce(true);
    await user.click(within(page).getByRole("button", { name: "Clear data" }));
    expect(core.callsTo("clear_browsing_data")).toHaveLength(0);
    await user.click(within(page).getByRole("button", { name: "Clear data" }));
    expect(confirm).toHaveBeenCalledWith("Clear all website data and browsing history? Bookmarks will stay.");
    expect(
      await within(page).findByText("Website data clearing started; it may take a moment. History was cleared."),
    ).toBeInTheDocument();
    expect(core.callsTo("clear_browsing_data")).toHaveLength(1);
  });
});

describe("restored page tabs", () => {
  it.each([
    ["browser.downloadsTabs", "Downloads"],
    ["browser.settingsTabs", "Settings"],
    ["browser.historyTabs", "Browsing history"],
    ["browser.shortcutsTabs", "Keyboard shortcuts"],
  ])("%s shows its page again after a restart", async (key, label) => {
    core.addTab();
    localStorage.setItem(key, JSON.stringify(["tab-1"]));
    await startShell();
    expect(await screen.findByRole("region", { name: label })).toBeInTheDocument();
  });

  it("remembers a new Downloads tab for the next start", async () => {
    core.addTab();
    await startShell();
    await openPage("browser://show-all-downloads", "Downloads");
    expect(JSON.parse(localStorage.getItem("browser.downloadsTabs")!)).toEqual(["tab-2"]);
  });
});

describe("History page", () => {
  const entries = [
    { id: "1", url: "https://foo.test/", title: "Foo home", visitedAt: 1_700_000_000, favicon: null },
    { id: "2", url: "https://bar.test/", title: "", visitedAt: 1_700_000_100 },
  ];

  it("filters at once and asks the core 120 ms after the last keystroke, spaces kept", async () => {
    core.addTab();
    core.history = entries;
    await startShell();
    const page = await openPage("browser://show-history", "Browsing history");
    // The one search of the start-up.
    await waitFor(() => expect(core.callsTo("search_history")).toEqual([{ query: "" }]));
    const list = within(page).getByRole("list", { name: "History entries" });
    expect(
      within(list)
        .getAllByRole("button")
        .map((b) => b.textContent),
    ).toEqual(["Foo homehttps://foo.test/", "https://bar.test/https://bar.test/"]);
    const field = within(page).getByRole("searchbox", { name: "Search history" });
    const before = core.callsTo("search_history").length;
    // Three changes in quick succession: only the last one reaches the core.
    act(() => {
      for (const text of [" ", "  Fo", "  Foo "]) fireEvent.change(field, { target: { value: text } });
    });
    expect(within(page).getAllByRole("listitem")).toHaveLength(1);
    await waitFor(() => expect(core.callsTo("search_history").length).toBeGreaterThan(before));
    await new Promise((resolve) => setTimeout(resolve, 200));
    expect(core.callsTo("search_history").slice(before)).toEqual([{ query: "  Foo " }]);

    // Locally nothing matches at once; the core's empty answer then empties the list.
    act(() => {
      fireEvent.change(field, { target: { value: "nothing" } });
    });
    expect(within(page).getByText("No matching pages.")).toBeInTheDocument();
    expect(await within(page).findByText("Pages you visit will appear here.")).toBeInTheDocument();
  });

  it("opens an entry in the History tab itself", async () => {
    core.addTab();
    core.history = entries;
    const user = await startShell();
    const page = await openPage("browser://show-history", "Browsing history");
    await user.click(within(page).getByRole("button", { name: /Foo home/ }));
    await waitFor(() => expect(core.callsTo("navigate").at(-1)).toEqual({ tabId: "tab-2", url: "https://foo.test/" }));
    await waitFor(() => expect(screen.queryByRole("region", { name: "Browsing history" })).toBeNull());
  });

  it("clears history from the menu only after its confirmation", async () => {
    core.addTab();
    core.history = entries;
    await startShell();
    const page = await openPage("browser://show-history", "Browsing history");
    const confirm = vi.spyOn(window, "confirm").mockReturnValueOnce(false).mockReturnValueOnce(true);
    act(() => core.emit("browser://clear-history-request", null));
    await waitFor(() => expect(confirm).toHaveBeenCalledTimes(1));
    expect(core.callsTo("clear_history")).toHaveLength(0);
    act(() => core.emit("browser://clear-history-request", null));
    await waitFor(() => expect(core.callsTo("clear_history")).toHaveLength(1));
    expect(confirm).toHaveBeenLastCalledWith("Clear all browsing history? Bookmarks will stay.");
    expect(await within(page).findByText("Pages you visit will appear here.")).toBeInTheDocument();
  });
});

describe("Downloads page", () => {
  it("lists each download with its status and reveals only completed ones", async () => {
    core.addTab();
    core.downloads = [
      {
        id: "download-3",
        url: "",
        filename: "big.iso",
        path: "/d/big.iso",
        status: "downloading",
        bytesReceived: 1234567,
      },
      {
        id: "download-2",
        url: "",
        filename: "report (1).zip",
        path: "/d/report (1).zip",
        status: "completed",
        bytesReceived: 9,
      },
      { id: "download-1", url: "", filename: "broken.bin", path: "/d/broken.bin", status: "failed", bytesReceived: 0 },
    ];
    const user = await startShell();
    const page = await openPage("browser://show-all-downloads", "Downloads");
    const items = within(within(page).getByRole("list", { name: "All downloads" })).getAllByRole("listitem");
    expect(items.map((item) => item.textContent)).toEqual([
      "big.iso/d/big.isoDownloading · 1,234,567 bytes",
      "report (1).zip/d/report (1).zipComplete",
      "broken.bin/d/broken.binFailed",
    ]);
    expect(within(page).getByRole("progressbar", { name: "Downloading big.iso" })).toBeInTheDocument();
    expect(within(page).getByRole("button", { name: "Reveal big.iso" })).toBeDisabled();
    expect(within(page).getByRole("button", { name: "Reveal broken.bin" })).toBeDisabled();
    await user.click(within(page).getByRole("button", { name: "Reveal report (1).zip" }));
    expect(core.callsTo("reveal_download")).toEqual([{ downloadId: "download-2" }]);

    act(() => core.emit("browser://downloads-changed", []));
    expect(await within(page).findByText("Downloads will appear here.")).toBeInTheDocument();
  });
});
