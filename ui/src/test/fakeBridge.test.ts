import { CORE_SENTENCES, FakeCore, navigationAddress, NOT_BUILT, notBuiltMessage } from "./fakeBridge";
import { invokeCommand } from "../bridge/bridge";

// The core's sources, read as text, so the fake cannot drift from what the core says.
const sources = import.meta.glob<string>("../../../src/**/*.{cpp,h}", {
  query: "?raw",
  import: "default",
  eager: true,
});
const coreText = Object.values(sources).join("\n");
const withCore = coreText ? it : it.skip;

describe("the fake core against the core's sources", () => {
  withCore("refuses exactly the commands the core does not build yet", () => {
    const unbuilt = new Set([...coreText.matchAll(/not_available\("([a-z_]+)"\)/g)].map((match) => match[1]));
    expect([...NOT_BUILT].sort()).toEqual([...unbuilt].sort());
    expect(coreText).toContain('" is not available in this build"');
  });

  withCore("words its refusals as the core does", () => {
    for (const sentence of Object.values(CORE_SENTENCES)) expect(coreText).toContain(`"${sentence}"`);
  });
});

describe("the fake core's answers", () => {
  let core: FakeCore;
  beforeEach(() => {
    core = new FakeCore().install();
  });
  afterEach(() => core.uninstall());

  it("words an unbuilt command's failure as the core does, and answers every command the core builds", async () => {
    expect(notBuiltMessage("split_tab")).toBe("split_tab is not available in this build");
    for (const name of ["select_address_suggestion", "control_address_suggestions_popover", "split_tab"] as const)
      expect(() => core.assumeBuilt(name, () => null)).toThrow(/handle/);
    expect(() => core.assumeBuilt("create_tab", () => core.snapshot())).toThrow(/handle/);
    // Answered with the core's own refusal: the access rules keep the window's interface out.
    await expect(invokeCommand("select_address_suggestion", { url: "https://example.test/" })).rejects.toThrow(
      "Command select_address_suggestion not allowed by ACL",
    );
  });

  it("splits, resizes and clears as the core does, checking in the core's order", async () => {
    const splits: unknown[] = [];
    window.__ZUVO__!.listen("browser://split-changed", (event) => void splits.push(event.payload));
    const loaded = core.addTab({ url: "https://a.test/", active: true });
    const blank = core.addTab();
    const blank2 = core.addTab();
    await expect(invokeCommand("get_split_tabs")).resolves.toBeNull();
    const split = (tabId: string, targetTabId: string, side: string) =>
      invokeCommand("split_tab", { tabId, targetTabId, side });
    await expect(split("tab-404", "tab-405", "middle")).rejects.toThrow(CORE_SENTENCES.invalidSplitTarget);
    await expect(split("tab-404", "tab-405", "left")).rejects.toThrow(CORE_SENTENCES.splitTargetElsewhere);
    await expect(split("tab-404", loaded.id, "left")).rejects.toThrow(CORE_SENTENCES.splitTabElsewhere);
    await expect(split(loaded.id, loaded.id, "left")).rejects.toThrow(CORE_SENTENCES.splitNeedsPage);
    await expect(split(blank.id, blank2.id, "left")).rejects.toThrow(CORE_SENTENCES.splitNeedsPage);
    expect(splits).toEqual([]);

    await split(blank.id, loaded.id, "right");
    const layout = { firstTabId: loaded.id, secondTabId: blank.id, orientation: "horizontal", firstPanePercent: 50 };
    await expect(invokeCommand("get_split_tabs")).resolves.toEqual(layout);
    await expect(invokeCommand("resize_tab_split", { firstPanePercent: 81 })).rejects.toThrow(
      CORE_SENTENCES.invalidDivider,
    );
    await invokeCommand("resize_tab_split", { firstPanePercent: 20 });
    await invokeCommand("clear_tab_split");
    await invokeCommand("clear_tab_split");
    await expect(invokeCommand("resize_tab_split", { firstPanePercent: 50 })).rejects.toThrow(CORE_SENTENCES.noSplit);
    expect(splits).toEqual([layout, { ...layout, firstPanePercent: 20 }, null, null]);
  });

  it("reports a tab drop's zone at the drag's end unless cancelled, once", async () => {
    const drops: unknown[] = [];
    window.__ZUVO__!.listen("browser://tab-drag-drop", (event) => void drops.push(event.payload));
    const page = core.addTab({ url: "https://a.test/", active: true });
    const other = core.addTab({ url: "https://b.test/" });
    await expect(invokeCommand("set_tab_dragging", { dragging: true, tabId: "tab-404" })).rejects.toThrow(
      CORE_SENTENCES.draggedTabElsewhere,
    );
    await expect(
      invokeCommand("set_tab_dragging", { dragging: true, tabId: other.id, targetTabId: "tab-404" }),
    ).rejects.toThrow(CORE_SENTENCES.dragTargetElsewhere);

    core.dropZone = "right";
    await invokeCommand("set_tab_dragging", { dragging: true, tabId: other.id, targetTabId: null });
    await invokeCommand("set_tab_dragging", { dragging: false, tabId: null, targetTabId: null });
    await invokeCommand("set_tab_dragging", { dragging: false });
    await invokeCommand("set_tab_dragging", { dragging: true, tabId: other.id, dragType: "tab" });
    await invokeCommand("set_tab_dragging", { dragging: false, cancelled: true });
    await invokeCommand("set_tab_dragging", { dragging: true, tabId: null, dragType: "folder" });
    await invokeCommand("set_tab_dragging", { dragging: false });
    expect(drops).toEqual([{ tabId: other.id, target: "right", targetTabId: page.id }]);
  });

  it("moves a loaded tab out into a new window and ends the split that held it", async () => {
    const first = core.addTab({ url: "https://a.test/" });
    const moving = core.addTab({ url: "https://b.test/", active: true });
    const blank = core.addTab();
    await invokeCommand("split_tab", { tabId: moving.id, targetTabId: first.id, side: "left" });
    await expect(invokeCommand("move_tab_to_new_window", { tabId: blank.id })).rejects.toThrow(
      CORE_SENTENCES.moveTabBlank,
    );
    await expect(invokeCommand("move_tab_to_new_window", { tabId: "tab-404" })).rejects.toThrow(
      CORE_SENTENCES.moveTabGone,
    );
    await expect(invokeCommand("move_tab_to_new_window", { tabId: moving.id })).resolves.toBe("browser-window-2");
    expect(core.snapshot().tabs.map((tab) => tab.id)).toEqual([first.id, blank.id]);
    expect(core.activeTabId).toBe(first.id);
    await expect(invokeCommand("get_split_tabs")).resolves.toBeNull();
  });

  it.each([
    ["two words", { url: "https://duckduckgo.com/search?q=two+words" }],
    ["example.test", { url: "https://example.test/" }],
    ["localhost:8080", { url: "http://localhost:8080/" }],
    ["  ", { refusal: CORE_SENTENCES.enterAddress }],
    ["ftp://x", { refusal: CORE_SENTENCES.onlyHttp }],
    ["https://user:pw@site.test/", { refusal: CORE_SENTENCES.onlyHttp }],
  ])("takes %j as the core does", (typed, expected) => {
    expect(navigationAddress(typed)).toEqual(expected);
  });

  describe("the address suggestions popup", () => {
    const field = { x: 120, y: 10, width: 600, height: 30 };
    const web = { url: "https://site.test/", title: "Site", source: "History" as const };
    const script = { url: "javascript:alert(1)", title: "popup", source: "Bookmark" as const };

    it.each([
      ["a page", "page-tab-1", "show", field, [web], CORE_SENTENCES.suggestionsUntrusted],
      ["an unknown action", "main", "open", field, [web], CORE_SENTENCES.badSuggestionsRequest],
      ["a field of no width", "main", "close", { ...field, width: 0 }, [], CORE_SENTENCES.badSuggestionsRequest],
      ["a coordinate not a number", "main", "show", { ...field, x: NaN }, [web], CORE_SENTENCES.badSuggestionsRequest],
      ["nine rows", "main", "show", field, Array(9).fill(web), CORE_SENTENCES.badSuggestionsRequest],
      [
        "a row with credentials",
        "main",
        "show",
        field,
        [{ ...web, url: "https://a:b@site.test/" }],
        CORE_SENTENCES.badSuggestionsRequest,
      ],
    ])("refuses %s", async (_, label, action, anchor, rows, refusal) => {
      core.label = label;
      await expect(
        invokeCommand("control_address_suggestions_popover", {
          action: action as "show",
          anchor,
          rows,
          selectedIndex: 0,
        }),
      ).rejects.toThrow(refusal);
    });

    it("shows only web addresses, and closes when none is left", async () => {
      await invokeCommand("control_address_suggestions_popover", {
        action: "show",
        anchor: field,
        rows: [script, web],
        selectedIndex: 0,
      });
      expect(core.suggestionsPopup).toEqual({ rows: [web], selectedIndex: 0 });
      await invokeCommand("control_address_suggestions_popover", {
        action: "show",
        anchor: field,
        rows: [script],
        selectedIndex: 0,
      });
      expect(core.suggestionsPopup).toBeNull();
    });

    it.each([
      ["main", "https://x.test/", "Command select_address_suggestion not allowed by ACL"],
      ["address-suggestions-page-tab-1", "https://x.test/", CORE_SENTENCES.invalidBrowserWindow],
      ["address-suggestions-main", "javascript:alert(1)", CORE_SENTENCES.onlyHttp],
      ["address-suggestions-browser-window-2", "https://x.test/", CORE_SENTENCES.noActiveTabAvailable],
    ])("refuses a choice from %s of %s", async (label, url, refusal) => {
      core.addTab({ url: "https://a.test/" });
      core.label = label;
      await expect(invokeCommand("select_address_suggestion", { url })).rejects.toThrow(refusal);
    });

    it("loads the choice into the owner's active tab", async () => {
      const tab = core.addTab({ url: "https://a.test/" });
      core.tabs.forEach((candidate) => (candidate.active = candidate.id === tab.id));
      core.label = "address-suggestions-main";
      await invokeCommand("select_address_suggestion", { url: "two words" });
      expect(core.tabs.find((candidate) => candidate.id === tab.id)).toMatchObject({
        url: "https://duckduckgo.com/search?q=two+words",
        loading: true,
      });
    });
  });

  it("closes to the right-hand neighbour, keeps the closed tab for reopening and never leaves the window empty", async () => {
    const [a, b, c] = ["a", "b", "c"].map((name) => core.addTab({ url: `https://${name}.test/` }));
    await invokeCommand("select_tab", { tabId: b.id });
    expect((await invokeCommand("close_tab", { tabId: b.id })).activeTabId).toBe(c.id);
    expect((await invokeCommand("close_tab", { tabId: c.id })).activeTabId).toBe(a.id);
    await expect(invokeCommand("close_tab", { tabId: c.id })).rejects.toThrow(CORE_SENTENCES.noSuchTab);
    const last = await invokeCommand("close_tab", { tabId: a.id });
    expect(last.tabs).toHaveLength(1);
    expect(last.tabs[0]).toMatchObject({ url: "", active: true });

    const reopened = await invokeCommand("reopen_closed_tab");
    expect(reopened.tabs.find((tab) => tab.id === reopened.activeTabId)?.url).toBe("https://a.test/");
    await invokeCommand("reopen_closed_tab");
    await invokeCommand("reopen_closed_tab");
    await expect(invokeCommand("reopen_closed_tab")).rejects.toThrow(CORE_SENTENCES.noClosedTabs);
  });

  it("cycles in the order given, then the tabs not named, and refuses an order that is not the window's tabs", async () => {
    const [a, b, c] = [core.addTab(), core.addTab(), core.addTab()];
    expect((await invokeCommand("cycle_tab", { backwards: false, orderedTabIds: [c.id, a.id] })).activeTabId).toBe(
      b.id,
    );
    expect((await invokeCommand("cycle_tab", { backwards: true })).activeTabId).toBe(a.id);
    await expect(invokeCommand("reorder_tabs", { tabIds: [a.id, a.id, b.id] })).rejects.toThrow(
      CORE_SENTENCES.badOrder,
    );
    expect((await invokeCommand("reorder_tabs", { tabIds: [c.id, b.id, a.id] })).tabs.map((tab) => tab.id)).toEqual([
      c.id,
      b.id,
      a.id,
    ]);
  });

  it("answers a switch with what changed since the numbered snapshot the window holds, as the core does", async () => {
    const [a, b, c] = ["a", "b", "c"].map((name) => core.addTab({ url: `https://${name}.test/` }));
    const plain = await invokeCommand("select_tab", { tabId: a.id });
    expect(plain).toEqual(core.snapshot());
    const whole = await invokeCommand("cycle_tab", { backwards: false, knownRevision: 0 });
    if (!("tabs" in whole) || whole.revision === undefined) throw new Error("expected a numbered snapshot");
    expect(whole.activeTabId).toBe(b.id);

    const change = await invokeCommand("select_tab", { tabId: c.id, knownRevision: whole.revision });
    expect(change).toEqual({
      revision: whole.revision + 1,
      baseRevision: whole.revision,
      activeTabId: c.id,
      changedTabs: [
        { ...b, active: false },
        { ...c, active: true },
      ],
    });

    // An event carries what changed since the last snapshot sent, numbered; a switch from the
    // number before it is answered whole.
    const sent: unknown[] = [];
    window.__ZUVO__!.listen("browser://tabs-changed", (event) => sent.push(event.payload));
    await invokeCommand("open_link_in_new_tab", { url: "https://d.test/", background: true });
    const d = core.snapshot().tabs[3];
    expect(sent).toEqual([
      {
        revision: whole.revision + 2,
        baseRevision: whole.revision + 1,
        activeTabId: c.id,
        changedTabs: [d],
        tabIds: [a.id, b.id, c.id, d.id],
      },
    ]);
    const stale = await invokeCommand("cycle_tab", { backwards: true, knownRevision: whole.revision + 1 });
    expect(stale).toEqual({ ...core.snapshot(), revision: whole.revision + 3 });
    const grown = await invokeCommand("cycle_tab", { backwards: true, knownRevision: whole.revision + 3 });
    expect(grown).toMatchObject({ baseRevision: whole.revision + 3, activeTabId: a.id });
    expect("tabIds" in grown).toBe(false);
  });

  it("reports a change of the window's tabs once: as the answer, or else as an event", async () => {
    const seen: string[] = [];
    window.__ZUVO__!.listen("browser://tabs-changed", (event) => {
      seen.push((event.payload as { activeTabId: string }).activeTabId);
    });
    const created = await invokeCommand("create_tab", {});
    const other = await invokeCommand("create_tab", {});
    // Commands that answer the window's snapshot send no event besides.
    const answered: [string, () => Promise<unknown>][] = [
      ["select_tab", () => invokeCommand("select_tab", { tabId: created.activeTabId })],
      ["cycle_tab", () => invokeCommand("cycle_tab", { backwards: false })],
      ["reorder_tabs", () => invokeCommand("reorder_tabs", { tabIds: [other.activeTabId, created.activeTabId] })],
      ["close_tab", () => invokeCommand("close_tab", { tabId: other.activeTabId })],
      ["reopen_closed_tab", () => invokeCommand("reopen_closed_tab")],
    ];
    for (const [name, run] of answered) {
      await run();
      expect(seen, name).toEqual([]);
    }
    // A change without a snapshot answer is heard once.
    await invokeCommand("navigate", { tabId: created.activeTabId, url: "site.test" });
    expect(seen).toEqual([core.activeTabId]);
    expect(core.tabs.find((tab) => tab.id === created.activeTabId)).toMatchObject({
      url: "https://site.test/",
      loading: true,
    });
  });

  it("saves a full-page screenshot where the user says, as a finished download, or answers false when cancelled", async () => {
    const tab = core.addTab({ url: "https://shot.test/" });
    expect(await invokeCommand("save_full_page_screenshot", { tabId: tab.id })).toBe(false);
    core.saveChoice = "/home/me/Downloads/shot.png";
    expect(await invokeCommand("save_full_page_screenshot", { tabId: tab.id })).toBe(true);
    expect(await invokeCommand("get_downloads")).toMatchObject([
      { url: "https://shot.test/", filename: "shot.png", path: "/home/me/Downloads/shot.png", status: "completed" },
    ]);
    await expect(invokeCommand("save_full_page_screenshot", { tabId: "tab-9" })).rejects.toThrow(
      CORE_SENTENCES.notThisWindow,
    );
  });

  it("hands a page to another installed browser only from this window's tab, as the core does", async () => {
    const tab = core.addTab({ url: "https://page.test/" });
    const blank = core.addTab();
    core.browsers = [{ id: "other.desktop", name: "Other" }];
    await invokeCommand("open_in_external_browser", { tabId: tab.id, browserId: "other.desktop" });
    expect(core.launched).toEqual([{ browserId: "other.desktop", url: "https://page.test/" }]);
    await expect(
      invokeCommand("open_in_external_browser", { tabId: blank.id, browserId: "other.desktop" }),
    ).rejects.toThrow(CORE_SENTENCES.noPage);
    await expect(
      invokeCommand("open_in_external_browser", { tabId: tab.id, browserId: "gone.desktop" }),
    ).rejects.toThrow(CORE_SENTENCES.browserGone);
    await expect(
      invokeCommand("open_in_external_browser", { tabId: "tab-9", browserId: "other.desktop" }),
    ).rejects.toThrow(CORE_SENTENCES.notThisWindowsTab);
    expect(await invokeCommand("get_page_security_info", { tabId: tab.id })).toEqual({
      origin: "https://page.test",
      secureHttps: true,
      location: "unknown",
      camera: "unknown",
      microphone: "unknown",
      playingAudio: false,
    });
  });

  it("answers the downloads popover as the core does", async () => {
    const anchor = { x: 1, y: 2, width: 30, height: 20 };
    expect(await invokeCommand("control_downloads_popover", { action: "update", anchor })).toBe(false);
    expect(await invokeCommand("control_downloads_popover", { action: "toggle", anchor })).toBe(true);
    expect(await invokeCommand("control_downloads_popover", { action: "update", anchor })).toBe(true);
    expect(await invokeCommand("control_downloads_popover", { action: "toggle", anchor })).toBe(false);
    await expect(
      invokeCommand("control_downloads_popover", { action: "show", anchor: { ...anchor, width: 0 } }),
    ).rejects.toThrow(CORE_SENTENCES.badDownloadsPopover);
  });

  it("answers the page tools as the core does for pages without icons, permissions or sound", async () => {
    const web = core.addTab({ url: "http://site.test:8080/a/b" });
    const secure = core.addTab({ url: "https://bank.test/x" });
    const blank = core.addTab({ url: "about:blank" });
    expect(await invokeCommand("get_tab_favicon", { tabId: web.id })).toBe("http://site.test:8080/favicon.ico");
    expect(await invokeCommand("get_tab_favicon", { tabId: blank.id })).toBe("");
    await expect(invokeCommand("get_tab_favicon", { tabId: "tab-9" })).rejects.toThrow(CORE_SENTENCES.notThisWindow);
    expect(await invokeCommand("get_page_security_info", { tabId: secure.id })).toEqual({
      origin: "https://bank.test",
      secureHttps: true,
      location: "unknown",
      camera: "unknown",
      microphone: "unknown",
      playingAudio: false,
    });
    expect((await invokeCommand("get_page_security_info", { tabId: blank.id })).origin).toBe("null");

    const anchor = { x: 1, y: 2, width: 30, height: 20 };
    const info = await invokeCommand("get_page_security_info", { tabId: web.id });
    expect(await invokeCommand("update_page_security_popover", { anchor, info })).toBe(false);
    expect(await invokeCommand("toggle_page_security_popover", { anchor, info })).toBe(true);
    expect(await invokeCommand("update_page_security_popover", { anchor, info })).toBe(true);
    expect(await invokeCommand("toggle_page_security_popover", { anchor, info })).toBe(false);
    expect(await invokeCommand("update_page_security_popover", { anchor, info })).toBe(false);
  });

  it.each([
    [{ browserId: "a.desktop" }, CORE_SENTENCES.noSourceTab],
    [{ tabId: "tab-9", browserId: "a.desktop" }, CORE_SENTENCES.notThisWindowsTab],
    [{ tabId: "tab-1", browserId: "gone.desktop" }, CORE_SENTENCES.browserGone],
    [{ tabId: "tab-1", browserId: "a.desktop", url: "https://u:p@x.test/" }, CORE_SENTENCES.onlyHttp],
    [{ tabId: "tab-2", browserId: "a.desktop" }, CORE_SENTENCES.noPage],
    [{ tabId: "tab-3", browserId: "a.desktop" }, CORE_SENTENCES.notHandedOver],
  ])("refuses to hand %j over as the core does", async (args, sentence) => {
    core.browsers = [{ id: "a.desktop", name: "A" }];
    core.addTab({ url: "https://page.test/" });
    core.addTab({ url: "" });
    core.addTab({ url: "about:blank" });
    await expect(invokeCommand("open_in_external_browser", args)).rejects.toThrow(sentence);
    expect(core.launched).toEqual([]);
  });

  it("hands a tab's page or a link to another browser", async () => {
    core.browsers = [{ id: "a.desktop", name: "A" }];
    const tab = core.addTab({ url: "https://page.test/p" });
    expect(await invokeCommand("get_external_browsers")).toEqual([{ id: "a.desktop", name: "A" }]);
    await invokeCommand("open_in_external_browser", { tabId: tab.id, browserId: "a.desktop" });
    await invokeCommand("open_in_external_browser", {
      tabId: tab.id,
      browserId: "a.desktop",
      url: "https://else.test/",
    });
    expect(core.launched).toEqual([
      { browserId: "a.desktop", url: "https://page.test/p" },
      { browserId: "a.desktop", url: "https://else.test/" },
    ]);
  });

  it("answers the page commands the interface may call as the core does", async () => {
    const first = core.addTab({ url: "https://a.test/", active: true });
    await expect(invokeCommand("open_link_in_new_tab", { url: "b.test", background: true })).resolves.toBeNull();
    expect(core.snapshot().activeTabId).toBe(first.id);
    expect(core.tabs.at(-1)!.url).toBe("https://b.test/");
    await expect(invokeCommand("open_link_in_new_tab", { url: "https://c.test/" })).resolves.toBeNull();
    expect(core.snapshot().activeTabId).toBe(core.tabs.at(-1)!.id);
    await expect(invokeCommand("open_link_in_new_tab", { url: "https://c.test/", otherSplit: true })).rejects.toThrow(
      "Open in other split is only available from a browser page",
    );
    await expect(invokeCommand("open_link_in_new_window", { url: "ftp://x" })).rejects.toThrow(CORE_SENTENCES.onlyHttp);
    await expect(invokeCommand("open_link_in_new_window", { url: "https://d.test/" })).resolves.toBeNull();
    expect(core.tabs).toHaveLength(3);
  });
});
