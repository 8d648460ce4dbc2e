import { describe, expect, it } from "vitest";
import { openPage, trusted, type Page } from "./harness";

const html = `<!doctype html><body>
<p id="text">plain text</p>
<a id="link" href="/next">a link</a>
<a id="picture-link" href="/gallery"><img id="picture" src="/cat.png" alt=""></a>
<img id="image" src="https://cdn.test/dog.png" alt="">
</body>`;

function open(options: { enabled?: boolean } = {}): Page {
  const page = openPage(["context-menu.js"], { html });
  (page.window as unknown as Record<string, unknown>).__ZUVO_CUSTOM_CONTEXT_MENU_ENABLED__ = options.enabled ?? true;
  return page;
}

function rightClick(page: Page, id: string, x = 10, y = 10): MouseEvent {
  const event = trusted(
    new page.window.MouseEvent("contextmenu", { bubbles: true, cancelable: true, clientX: x, clientY: y }),
  );
  page.document.getElementById(id)!.dispatchEvent(event);
  return event;
}

const items = (page: Page) => (page.window as unknown as Record<string, unknown>).__ZUVO_CONTEXT_MENU_ITEMS__;
const menu = (page: Page) => page.shadow().querySelector<HTMLElement>(".menu");
const button = (page: Page, label: string) =>
  [...page.shadow().querySelectorAll<HTMLButtonElement>("button")].find((b) => b.dataset.label === label)!;

// Sizes that jsdom cannot lay out: every menu panel measures `size`, a trigger `trigger`.
function sizes(page: Page, size: { width: number; height: number }, trigger?: DOMRect) {
  const proto = page.window.HTMLElement.prototype;
  proto.getBoundingClientRect = function (this: HTMLElement) {
    if (this.classList.contains("trigger") && trigger) return trigger;
    if (this.classList.contains("menu"))
      return { ...size, x: 0, y: 0, top: 0, left: 0, right: size.width, bottom: size.height } as DOMRect;
    return { width: 0, height: 0, x: 0, y: 0, top: 0, left: 0, right: 0, bottom: 0 } as DOMRect;
  };
  Object.defineProperty(page.window, "innerWidth", { value: 800, configurable: true });
  Object.defineProperty(page.window, "innerHeight", { value: 600, configurable: true });
}

describe("page context menu", () => {
  it.each([
    {
      target: "text",
      labels: ["Back", "Forward", "Reload", "-", "Select All"],
    },
    {
      target: "link",
      labels: [
        "Open Link in Other Split",
        "Open Link in New Tab",
        "Open Link in New Window",
        "Copy Link Address",
        "-",
        "Back",
        "Forward",
        "Reload",
        "-",
        "Select All",
      ],
    },
    {
      target: "picture",
      labels: [
        "Open Link in Other Split",
        "Open Link in New Tab",
        "Open Link in New Window",
        "Copy Link Address",
        "-",
        "Open Image in New Tab",
        "Copy Image Address",
        "-",
        "Back",
        "Forward",
        "Reload",
        "-",
        "Select All",
      ],
    },
    {
      target: "image",
      labels: ["Open Image in New Tab", "Copy Image Address", "-", "Back", "Forward", "Reload", "-", "Select All"],
    },
  ])("lists the entries for a right click on $target", async ({ target, labels }) => {
    const page = open();
    const event = rightClick(page, target);
    expect(event.defaultPrevented).toBe(true);
    expect(items(page)).toEqual(labels);
    expect(page.document.documentElement.lastElementChild!.getAttribute("aria-hidden")).toBe("false");
    expect(page.shadow().activeElement).toBe(button(page, labels[0]));
  });

  it("opens no menu for a right click a script made", async () => {
    const page = open();
    const event = new page.window.MouseEvent("contextmenu", {
      bubbles: true,
      cancelable: true,
      clientX: 5,
      clientY: 5,
    });
    page.document.getElementById("link")!.dispatchEvent(event);
    await page.settle();
    expect(event.defaultPrevented).toBe(false);
    expect(menu(page)?.hidden ?? true).toBe(true);
    expect(page.calls).toEqual([]);
  });

  it("adds Copy for selected text", () => {
    const page = open();
    const range = page.document.createRange();
    range.selectNodeContents(page.document.getElementById("text")!);
    page.window.getSelection()!.addRange(range);
    rightClick(page, "text");
    expect(items(page)).toEqual(["Copy", "-", "Back", "Forward", "Reload", "-", "Select All"]);
  });

  it("leaves the system menu when switched off, and asks nothing", async () => {
    const page = open({ enabled: false });
    const event = rightClick(page, "link");
    await page.settle();
    expect(event.defaultPrevented).toBe(false);
    expect(menu(page)).toBeNull();
    expect(page.calls).toEqual([]);
  });

  it("keeps the page's own listeners from seeing the right click", () => {
    const page = open();
    let seen = false;
    page.document.addEventListener("contextmenu", () => (seen = true));
    rightClick(page, "text");
    expect(seen).toBe(false);
  });

  it.each([
    { name: "at the pointer", at: [100, 50], size: [200, 150], place: [100, 50] },
    { name: "near the bottom right corner", at: [790, 590], size: [200, 150], place: [596, 446] },
    { name: "near the top left corner", at: [0, 1], size: [200, 150], place: [4, 4] },
    { name: "taller than the viewport", at: [300, 300], size: [200, 900], place: [300, 4] },
  ])("places the menu $name, 4 px inside the viewport", ({ at, size, place }) => {
    const page = open();
    sizes(page, { width: size[0], height: size[1] });
    rightClick(page, "text", at[0], at[1]);
    expect([menu(page)!.style.left, menu(page)!.style.top]).toEqual([`${place[0]}px`, `${place[1]}px`]);
  });

  it("runs an item's command, closes on success and shows a failure on the item", async () => {
    const page = open();
    rightClick(page, "link");
    button(page, "Open Link in New Tab").click();
    await page.settle();
    expect(page.calls.filter((c) => c.name.startsWith("open_"))).toEqual([
      { name: "open_link_in_new_tab", args: { url: "https://site.test/next" } },
    ]);
    expect(menu(page)).toBeNull();
    expect(page.document.documentElement.lastElementChild!.getAttribute("aria-hidden")).toBe("true");

    page.answer("open_link_in_new_window", () => {
      throw "This page is opening too much too quickly; try again shortly";
    });
    rightClick(page, "link");
    button(page, "Open Link in New Window").click();
    await page.settle();
    expect(menu(page)).not.toBeNull();
    expect(button(page, "Open Link in New Window").textContent).toBe(
      "Failed: This page is opening too much too quickly; try again shortly",
    );
    rightClick(page, "link");
    button(page, "Open Link in Other Split").click();
    await page.settle();
    expect(page.calls.at(-1)).toEqual({
      name: "open_link_in_new_tab",
      args: { url: "https://site.test/next", otherSplit: true },
    });
  });

  it("adds the tab folders after the first entry, as text, and places the menu again", async () => {
    const page = open();
    sizes(page, { width: 200, height: 150 });
    page.answer("get_tab_folders", () => [
      { id: "f1", title: "<b>Work</b>" },
      { id: "f2", title: "Home" },
    ]);
    rightClick(page, "link", 790, 590);
    await page.settle();
    expect(items(page)).toEqual([
      "Open Link in Other Split",
      "-",
      "Open Link in Tab Folder",
      "Open Link in New Tab",
      "Open Link in New Window",
      "Copy Link Address",
      "-",
      "Back",
      "Forward",
      "Reload",
      "-",
      "Select All",
    ]);
    const trigger = button(page, "Open Link in Tab Folder");
    expect(trigger.getAttribute("aria-expanded")).toBe("false");
    const submenu = page.shadow().querySelector<HTMLElement>('[aria-label="Open link in tab folder"]')!;
    expect(submenu.hidden).toBe(true);
    const folder = button(page, "Open Link in New Tab in “<b>Work</b>”");
    expect(folder.textContent).toBe("Open Link in New Tab in “<b>Work</b>”");
    expect(page.shadow().querySelector("b")).toBeNull();
    expect([menu(page)!.style.left, menu(page)!.style.top]).toEqual(["596px", "446px"]);

    trigger.click();
    expect(submenu.hidden).toBe(false);
    expect(trigger.getAttribute("aria-expanded")).toBe("true");
    folder.click();
    await page.settle();
    expect(page.calls.at(-1)).toEqual({
      name: "open_link_in_tab_folder",
      args: { url: "https://site.test/next", folderId: "f1" },
    });
    expect(menu(page)).toBeNull();
  });

  it.each([
    { name: "to the right when it fits", trigger: [100, 200, 300, 230], place: ["304px", "200px"] },
    { name: "to the left at the right edge", trigger: [500, 500, 700, 530], place: ["296px", "446px"] },
  ])("places the folder submenu $name", async ({ trigger, place }) => {
    const page = open();
    const [left, top, right, bottom] = trigger;
    sizes(page, { width: 200, height: 150 }, {
      left,
      top,
      right,
      bottom,
      x: left,
      y: top,
      width: right - left,
      height: bottom - top,
    } as DOMRect);
    page.answer("get_tab_folders", () => [{ id: "f1", title: "Work" }]);
    rightClick(page, "link");
    await page.settle();
    button(page, "Open Link in Tab Folder").click();
    const submenu = page.shadow().querySelector<HTMLElement>('[aria-label="Open link in tab folder"]')!;
    expect([submenu.style.left, submenu.style.top]).toEqual(place);
  });

  it("drops answers that arrive after the menu closed", async () => {
    const page = open();
    let folders: (value: unknown) => void = () => undefined;
    page.answer("get_tab_folders", () => new Promise((resolve) => (folders = resolve)));
    rightClick(page, "link");
    page.document.body.dispatchEvent(new page.window.MouseEvent("pointerdown", { bubbles: true, composed: true }));
    expect(menu(page)).toBeNull();
    rightClick(page, "text");
    folders([{ id: "f1", title: "Late" }]);
    await page.settle();
    expect(items(page)).toEqual(["Back", "Forward", "Reload", "-", "Select All"]);
    expect(page.shadow().textContent).not.toContain("Late");
  });

  it("counts a failed or malformed answer as an empty list", async () => {
    const page = open();
    page.answer("get_tab_folders", () => {
      throw "This action needs a click or key press on the page";
    });
    page.answer("get_external_browsers", () => ({ not: "a list" }));
    rightClick(page, "link");
    await page.settle();
    expect(
      (items(page) as string[]).filter(
        (label) => label.includes("›") || label.startsWith("Open Link in T") || label.includes("Another"),
      ),
    ).toEqual([]);
  });

  it("offers other browsers at the end, and shows their failure on the button", async () => {
    const page = open();
    page.answer("get_external_browsers", () => [{ id: "firefox.desktop", name: "Firefox" }]);
    page.answer("open_in_external_browser", () => {
      throw "Could not open Firefox";
    });
    rightClick(page, "link");
    await page.settle();
    expect((items(page) as string[]).at(-1)).toBe("Open Link in Another Browser");
    button(page, "Open Link in Another Browser").click();
    button(page, "Firefox").click();
    await page.settle();
    expect(page.calls.at(-1)).toEqual({
      name: "open_in_external_browser",
      args: { browserId: "firefox.desktop", url: "https://site.test/next" },
    });
    expect(button(page, "Firefox").textContent).toBe("Failed: Could not open Firefox");
  });

  it("closes on Escape, which the page does not see", () => {
    const page = open();
    let pageSaw = false;
    page.document.body.addEventListener("keydown", () => (pageSaw = true));
    rightClick(page, "text");
    const escape = new page.window.KeyboardEvent("keydown", { key: "Escape", bubbles: true, cancelable: true });
    page.document.body.dispatchEvent(escape);
    expect(menu(page)).toBeNull();
    expect(pageSaw).toBe(false);
  });

  it("stays open for a press inside the menu", () => {
    const page = open();
    rightClick(page, "text");
    button(page, "Back").dispatchEvent(new page.window.MouseEvent("pointerdown", { bubbles: true, composed: true }));
    expect(menu(page)).not.toBeNull();
  });

  it("publishes nothing to the page when the labels are not exposed", () => {
    const page = openPage(["context-menu.js"], { html, exposeMenuItems: false });
    (page.window as unknown as Record<string, unknown>).__ZUVO_CUSTOM_CONTEXT_MENU_ENABLED__ = true;
    rightClick(page, "link");
    expect(items(page)).toBeUndefined();
    expect(menu(page)).not.toBeNull();
  });
});
