import { describe, expect, it } from "vitest";
import { openPage, trusted } from "./harness";

const scripts = ["history-sync-page.js", "history-sync.js"];

describe("address sync", () => {
  it.each([
    {
      name: "push and replace report their kind",
      steps: (w: Window) => {
        w.history.pushState({ a: 1 }, "", "/one");
        w.history.replaceState(null, "", "/two");
      },
      reports: [
        { url: "https://site.test/one", kind: "push" },
        { url: "https://site.test/two", kind: "replace" },
      ],
    },
    {
      name: "two pushes of one address report once",
      steps: (w: Window) => {
        w.history.pushState(null, "", "/same");
        w.history.pushState(null, "", "/same");
      },
      reports: [{ url: "https://site.test/same", kind: "push" }],
    },
    {
      name: "a push to the address at start reports nothing",
      steps: (w: Window) => w.history.pushState(null, "", "/start"),
      reports: [],
    },
    {
      name: "a fragment change is a traverse",
      steps: (w: Window) => {
        w.location.hash = "part";
      },
      reports: [{ url: "https://site.test/start#part", kind: "traverse" }],
    },
  ])("$name", async ({ steps, reports }) => {
    const page = openPage(scripts);
    steps(page.window as unknown as Window);
    await page.settle();
    expect(page.calls).toEqual(reports.map((args) => ({ name: "sync_page_url", args })));
  });

  it.each([
    {
      name: "fragments",
      changes: ["traverse", "traverse", "traverse"],
      waited: "traverse",
    },
    { name: "a push among replaces", changes: ["replace", "push", "replace"], waited: "push" },
    { name: "replaces only", changes: ["replace", "replace", "replace"], waited: "replace" },
  ])("sends one update at a time, then the newest of those that waited ($name)", async ({ changes, waited }) => {
    const page = openPage(scripts);
    const releases: (() => void)[] = [];
    page.answer("sync_page_url", () => new Promise<void>((resolve) => releases.push(resolve)));
    const w = page.window;
    const change = (kind: string, n: number) => {
      if (kind === "traverse") w.location.hash = `n${n}`;
      else if (kind === "push") w.history.pushState(null, "", `/p${n}`);
      else w.history.replaceState(null, "", `/p${n}`);
    };
    change("push", 0);
    await page.settle();
    changes.forEach((kind, n) => change(kind, n + 1));
    await page.settle();
    expect(page.calls).toHaveLength(1);
    releases[0]();
    await page.settle();
    expect(page.calls).toHaveLength(2);
    expect(page.calls[1].args).toEqual({ url: w.location.href, kind: waited });
    releases[1]();
    await page.settle();
    expect(page.calls).toHaveLength(2);
  });

  it("goes on after a refused update", async () => {
    const page = openPage(scripts);
    page.window.console.error = () => undefined;
    let refuse: (reason: string) => void = () => undefined;
    page.answer("sync_page_url", () => new Promise<void>((_, reject) => (refuse = reject)));
    page.window.history.pushState(null, "", "/a");
    page.window.history.pushState(null, "", "/b");
    await page.settle();
    refuse("Page URL updates must stay on the current origin");
    await page.settle();
    expect(page.calls.map((call) => call.args.url)).toEqual(["https://site.test/a", "https://site.test/b"]);
  });

  it("sends no fragment the tab would not keep, and no address too long to keep", async () => {
    const page = openPage(scripts);
    const logged: string[] = [];
    page.window.console.error = (...args: unknown[]) => void logged.push(args.map(String).join(" "));
    const big = "x".repeat(70_000);
    // Each step settles: the engine tells of a fragment change later, at the address of then.
    const steps = [
      () => (page.window.location.hash = `1${big}`),
      () => (page.window.location.hash = "short"),
      () => (page.window.location.hash = `2${big}`),
      () => (page.window.location.hash = `3${big}`),
      () => page.window.history.pushState(null, "", `/${big}`),
    ];
    for (const step of steps) {
      step();
      await page.settle();
    }
    expect(page.calls.map((call) => call.args)).toEqual([
      { url: "https://site.test/start#short", kind: "traverse" },
      { url: "https://site.test/start", kind: "traverse" },
    ]);
    expect(logged).toEqual(["Could not sync browser URL The page's address is too long to keep"]);

    // A page that opened at such a fragment has nothing to report for another one.
    const opened = openPage(scripts, { url: `https://site.test/start#0${big}` });
    opened.window.location.hash = `1${big}`;
    await opened.settle();
    expect(opened.calls).toEqual([]);
  });

  it("wraps the page's own methods: same receiver, arguments and result, and errors pass through", () => {
    const page = openPage(scripts);
    const history = page.window.history;
    expect(history.pushState({ k: 2 }, "", "/state")).toBeUndefined();
    expect(history.state).toEqual({ k: 2 });
    expect(page.window.location.href).toBe("https://site.test/state");
    expect(() => history.pushState(null, "", "https://elsewhere.test/")).toThrow();
    expect(page.window.location.href).toBe("https://site.test/state");
  });

  it("reports the real address when a page sends the hand-over event itself", async () => {
    const page = openPage(scripts);
    page.window.dispatchEvent(new page.window.CustomEvent("zuvo-history-push", { detail: "https://bank.test/" }));
    await page.settle();
    expect(page.calls).toEqual([]);
    page.window.history.pushState(null, "", "/real");
    page.window.dispatchEvent(new page.window.Event("zuvo-history-replace"));
    await page.settle();
    expect(page.calls.map((call) => call.args.url)).toEqual(["https://site.test/real"]);
  });

  it("writes a refused update to the console", async () => {
    const page = openPage(scripts);
    const logged: string[] = [];
    page.window.console.error = (...args: unknown[]) => void logged.push(args.map(String).join(" "));
    page.answer("sync_page_url", () => {
      throw "Page URL updates must stay on the current origin";
    });
    page.window.history.pushState(null, "", "/x");
    await page.settle();
    expect(logged).toEqual(["Could not sync browser URL Page URL updates must stay on the current origin"]);
  });
});

describe("focus requests", () => {
  it("holds focus requests while one is pending, never pointer presses", async () => {
    const page = openPage(["focus.js"]);
    let release: () => void = () => undefined;
    page.answer("focus_browser_tab", () => new Promise<void>((resolve) => (release = resolve)));
    const focus = () => page.window.dispatchEvent(trusted(new page.window.FocusEvent("focus")));
    const press = () =>
      page.document.body.dispatchEvent(trusted(new page.window.MouseEvent("pointerdown", { bubbles: true })));
    focus();
    focus();
    press();
    focus();
    await page.settle();
    expect(page.calls.map((call) => call.args.pointerDown)).toEqual([false, true]);
    release();
    await page.settle();
    focus();
    await page.settle();
    expect(page.calls.map((call) => call.args.pointerDown)).toEqual([false, true, false]);
  });

  it("asks nothing for focus and presses a script made", async () => {
    const page = openPage(["focus.js"]);
    for (let i = 0; i < 30; i += 1) {
      page.document.body.dispatchEvent(new page.window.MouseEvent("pointerdown", { bubbles: true }));
      page.window.dispatchEvent(new page.window.FocusEvent("focus"));
    }
    await page.settle();
    expect(page.calls).toEqual([]);
  });

  it("swallows a refusal", async () => {
    const page = openPage(["focus.js"]);
    const errors: unknown[] = [];
    page.window.addEventListener("unhandledrejection", (event) => errors.push(event));
    page.answer("focus_browser_tab", () => {
      throw "Only a tab that is on screen can take focus";
    });
    page.window.dispatchEvent(trusted(new page.window.FocusEvent("focus")));
    await page.settle();
    expect(errors).toEqual([]);
    page.window.dispatchEvent(trusted(new page.window.FocusEvent("focus")));
    await page.settle();
    expect(page.calls).toHaveLength(2);
  });
});

describe("page errors", () => {
  it("collects uncaught errors and unhandled rejections as text", () => {
    const page = openPage(["errors.js"], { bridge: false });
    const w = page.window as unknown as Record<string, unknown>;
    expect(w.__ZUVO_TEST_ERRORS__).toEqual([]);
    page.window.dispatchEvent(new page.window.ErrorEvent("error", { message: "boom" }));
    const rejection = new page.window.Event("unhandledrejection") as Event & { reason?: unknown };
    rejection.reason = new Error("nope");
    page.window.dispatchEvent(rejection);
    expect(w.__ZUVO_TEST_ERRORS__).toEqual(["boom", "Error: nope"]);
  });
});
