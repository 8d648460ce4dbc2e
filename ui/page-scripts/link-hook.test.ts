import { describe, expect, it } from "vitest";
import { openPage, trusted } from "./harness";

const html = `<!doctype html><body>
<a id="plain" href="/next">next</a>
<a id="blank" href="https://other.test/x" target="_blank"><span id="inner">inside</span></a>
<a id="upper" href="/up" target="_BLANK">up</a>
<a id="self" href="/self" target="_self">self</a>
<a id="nohref">no address</a>
<p id="text">text</p>
</body>`;

interface Case {
  name: string;
  target: string;
  init: MouseEventInit;
  type?: "click" | "auxclick";
  opens: { url: string; background: boolean } | null;
}

// What a press on a link asks of the browser. Ctrl stands for the Command key; a middle
// press does what a Ctrl-click does.
const cases: Case[] = [
  { name: "plain click", target: "plain", init: { button: 0 }, opens: null },
  {
    name: "Ctrl-click",
    target: "plain",
    init: { button: 0, ctrlKey: true },
    opens: { url: "https://site.test/next", background: true },
  },
  {
    name: "Command-click",
    target: "plain",
    init: { button: 0, metaKey: true },
    opens: { url: "https://site.test/next", background: true },
  },
  {
    name: "middle click",
    target: "plain",
    init: { button: 1 },
    opens: { url: "https://site.test/next", background: true },
  },
  {
    name: "middle auxclick",
    target: "plain",
    type: "auxclick",
    init: { button: 1 },
    opens: { url: "https://site.test/next", background: true },
  },
  {
    name: "target _blank",
    target: "blank",
    init: { button: 0 },
    opens: { url: "https://other.test/x", background: false },
  },
  {
    name: "inside a _blank link",
    target: "inner",
    init: { button: 0 },
    opens: { url: "https://other.test/x", background: false },
  },
  {
    name: "target _BLANK",
    target: "upper",
    init: { button: 0 },
    opens: { url: "https://site.test/up", background: false },
  },
  {
    name: "Ctrl-click on _blank",
    target: "blank",
    init: { button: 0, ctrlKey: true },
    opens: { url: "https://other.test/x", background: true },
  },
  { name: "target _self", target: "self", init: { button: 0 }, opens: null },
  { name: "right button", target: "blank", init: { button: 2, ctrlKey: true }, opens: null },
  { name: "link without address", target: "nohref", init: { button: 0, ctrlKey: true }, opens: null },
  { name: "not a link", target: "text", init: { button: 1 }, opens: null },
];

describe("link hook", () => {
  it.each(cases)("$name", async ({ target, init, type, opens }) => {
    const page = openPage(["link-hook.js"], { html });
    let pageSaw = false;
    page.document.addEventListener(type ?? "click", () => (pageSaw = true));
    const event = trusted(new page.window.MouseEvent(type ?? "click", { bubbles: true, cancelable: true, ...init }));
    page.document.getElementById(target)!.dispatchEvent(event);
    await page.settle();

    const globals = page.window as unknown as Record<string, unknown>;
    expect(globals.__ZUVO_LINK_HOOK__).toBe(true);
    if (opens) {
      expect(page.calls).toEqual([{ name: "open_link_in_new_tab", args: opens }]);
      expect(event.defaultPrevented).toBe(true);
      expect(pageSaw).toBe(false);
      expect(globals.__ZUVO_LINK_RESULT__).toBe("opened");
    } else {
      expect(page.calls).toEqual([]);
      expect(event.defaultPrevented).toBe(false);
      expect(pageSaw).toBe(true);
      expect(globals.__ZUVO_LINK_RESULT__).toBeUndefined();
    }
  });

  it("leaves clicks a script made to the page: they open nothing in the browser's name", async () => {
    const page = openPage(["link-hook.js"], { html });
    for (const init of [{ button: 0 }, { button: 0, ctrlKey: true }, { button: 1 }]) {
      const event = new page.window.MouseEvent("click", { bubbles: true, cancelable: true, ...init });
      page.document.getElementById("blank")!.dispatchEvent(event);
      expect(event.defaultPrevented).toBe(false);
    }
    page.document.getElementById("plain")!.click();
    await page.settle();
    expect(page.calls).toEqual([]);
  });

  it("leaves a press the page already took care of to the page", async () => {
    const page = openPage(["link-hook.js"], { html });
    page.window.addEventListener("click", (event) => event.preventDefault(), true);
    page.document
      .getElementById("plain")!
      .dispatchEvent(
        trusted(new page.window.MouseEvent("click", { bubbles: true, cancelable: true, button: 0, ctrlKey: true })),
      );
    await page.settle();
    expect(page.calls).toEqual([]);
  });

  it("opens one tab for a middle press reported as click and auxclick", async () => {
    const page = openPage(["link-hook.js"], { html });
    const link = page.document.getElementById("plain")!;
    const auxclick = trusted(new page.window.MouseEvent("auxclick", { bubbles: true, cancelable: true, button: 1 }));
    link.dispatchEvent(trusted(new page.window.MouseEvent("click", { bubbles: true, cancelable: true, button: 1 })));
    link.dispatchEvent(auxclick);
    await page.settle();
    expect(page.calls.map((call) => call.name)).toEqual(["open_link_in_new_tab"]);
    expect(auxclick.defaultPrevented).toBe(true);
    // A later press opens again.
    link.dispatchEvent(trusted(new page.window.MouseEvent("auxclick", { bubbles: true, cancelable: true, button: 1 })));
    await page.settle();
    expect(page.calls).toHaveLength(2);
  });

  it("keeps a refusal's text and writes it to the console, never throwing into the page", async () => {
    const page = openPage(["link-hook.js"], { html });
    const logged: unknown[] = [];
    page.window.console.error = (...args: unknown[]) => void logged.push(args.join(" "));
    page.answer("open_link_in_new_tab", () => {
      throw "This action needs a click or key press on the page";
    });
    const globals = page.window as unknown as Record<string, unknown>;
    page.document
      .getElementById("blank")!
      .dispatchEvent(trusted(new page.window.MouseEvent("click", { bubbles: true, cancelable: true, button: 0 })));
    expect(globals.__ZUVO_LINK_RESULT__).toBe("pending");
    await page.settle();
    expect(globals.__ZUVO_LINK_RESULT__).toBe("This action needs a click or key press on the page");
    expect(logged).toEqual(["This action needs a click or key press on the page"]);
  });
});
