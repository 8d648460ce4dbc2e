// A fresh jsdom page with the browser's page scripts in it, as a page view runs them: a
// stand-in bridge that records every call and answers as the test says, and the closed
// shadow root of the context menu caught at its creation.
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { JSDOM } from "jsdom";

export type Answer = (args: Record<string, unknown>) => unknown;

export interface Page {
  window: JSDOM["window"];
  document: Document;
  calls: { name: string; args: Record<string, unknown> }[];
  /** Replaces how the bridge answers one command; by default every call resolves null. */
  answer(name: string, answer: Answer): void;
  /** The context menu's shadow root, once made. */
  shadow(): ShadowRoot;
  /** Lets pending promise reactions and zero timers run. */
  settle(): Promise<void>;
}

const here = import.meta.dirname;

const marked = new WeakSet<Event>();

/**
 * `event`, to be dispatched as input from the user, as the engine marks a real press: jsdom
 * marks every event a script dispatches as untrusted, like a page's own.
 */
export function trusted<E extends Event>(event: E): E {
  marked.add(event);
  return event;
}

type Internals = Record<symbol, { isTrusted: boolean; _dispatch(event: unknown): boolean }>;
const internals = (wrapper: object) => {
  const impl = Object.getOwnPropertySymbols(wrapper).find((symbol) => symbol.description === "impl");
  if (!impl) throw new Error("jsdom's state is out of reach");
  return (wrapper as Internals)[impl];
};

export function source(file: string): string {
  return readFileSync(join(here, file), "utf8");
}

export function openPage(
  scripts: string[],
  options: { url?: string; html?: string; exposeMenuItems?: boolean; bridge?: boolean } = {},
): Page {
  const dom = new JSDOM(options.html ?? "<!doctype html><html><head></head><body></body></html>", {
    url: options.url ?? "https://site.test/start",
    runScripts: "outside-only",
    pretendToBeVisual: true,
  });
  const window = dom.window;
  const calls: Page["calls"] = [];
  const answers = new Map<string, Answer>();
  if (options.bridge !== false) {
    (window as unknown as Record<string, unknown>).__ZUVO__ = Object.freeze({
      label: "page-tab-1",
      windowLabel: "main",
      invoke: (name: string, args: Record<string, unknown> = {}) => {
        calls.push({ name, args });
        const answer = answers.get(name);
        return Promise.resolve().then(() => (answer ? answer(args) : null));
      },
      listen: () => () => undefined,
    });
  }
  // What dispatchEvent would mark untrusted goes to jsdom's own dispatch, trusted.
  const dispatch = window.EventTarget.prototype.dispatchEvent;
  window.EventTarget.prototype.dispatchEvent = function (this: EventTarget, event: Event) {
    if (!marked.has(event)) return dispatch.call(this, event);
    const inner = internals(event);
    inner.isTrusted = true;
    return internals(this)._dispatch(inner);
  };
  let root: ShadowRoot | null = null;
  const attach = window.Element.prototype.attachShadow;
  window.Element.prototype.attachShadow = function (init: ShadowRootInit) {
    root = attach.call(this, init);
    return root;
  };
  for (const file of scripts) {
    let text = source(file);
    if (file === "context-menu.js")
      text = text.replaceAll("EXPOSE_MENU_ITEMS", String(options.exposeMenuItems ?? true));
    window.eval(text);
  }
  return {
    window,
    document: window.document,
    calls,
    answer: (name, answer) => void answers.set(name, answer),
    shadow: () => {
      if (!root) throw new Error("no shadow root was made");
      return root;
    },
    settle: async () => {
      for (let i = 0; i < 5; i += 1) await new Promise((resolve) => window.setTimeout(resolve, 0));
    },
  };
}
