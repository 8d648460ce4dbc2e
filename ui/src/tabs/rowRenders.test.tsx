import { act, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { FakeCore } from "../test/fakeBridge";
import type { TabState } from "../bridge/types";
import { BrowserShell } from "../app/BrowserShell";
import { forgetWindowTabs } from "./model/windowShare";

// Every drawn tab row draws its icon once: the icon's renders count the row's renders.
const rendered = vi.hoisted(() => [] as string[]);
vi.mock("./sidebar/TabIcon", () => ({
  TabIcon: ({ tab }: { tab: TabState }) => {
    rendered.push(tab.id);
    return <span className="tab-icon" />;
  },
}));

// How often the tree's rows are worked out, and how many rows the list places again (it asks
// each placed row's key): a switch or a title leaves both as they are.
const layouts = vi.hoisted(() => ({ count: 0, keyed: 0 }));
vi.mock("./model/displayRows", async (original) => {
  const actual = await original<typeof import("./model/displayRows")>();
  return {
    ...actual,
    displayRows: (...args: Parameters<typeof actual.displayRows>) => {
      layouts.count += 1;
      return actual.displayRows(...args);
    },
    rowKey: (...args: Parameters<typeof actual.rowKey>) => {
      layouts.keyed += 1;
      return actual.rowKey(...args);
    },
  };
});

const TAB_COUNT = 200;
let core: FakeCore;

beforeEach(() => {
  forgetWindowTabs();
  core = new FakeCore().install();
  for (let i = 1; i <= TAB_COUNT; i++) core.addTab({ title: `Site ${i}`, url: `https://site${i}.test/` });
});

afterEach(() => core.uninstall());

const tree = () => screen.getByRole("tree", { name: "Open tabs" });
const row = (name: string) => within(tree()).getByRole("treeitem", { name });

async function start() {
  const user = userEvent.setup();
  render(<BrowserShell />);
  await waitFor(() => expect(core.callsTo("get_downloads")).toHaveLength(1));
  // A long list draws its first rows, then the rest: every row is there before a test counts renders.
  await waitFor(() => expect(document.querySelectorAll(".tab-row")).toHaveLength(TAB_COUNT), { timeout: 30_000 });
  rendered.length = 0;
  return user;
}

// Role queries over 200 rows are slow in jsdom, and slower still on a busy two-core machine.
describe("tab rows under many tabs", { timeout: 60_000 }, () => {
  it("a switch draws again only the rows it leaves and reaches, from the one snapshot it answers", async () => {
    const user = await start();
    const events: string[] = [];
    const emit = core.emit.bind(core);
    vi.spyOn(core, "emit").mockImplementation((name, payload) => {
      events.push(name);
      emit(name, payload);
    });
    await user.click(row("Site 150"));
    await waitFor(() => expect(row("Site 150")).toHaveAttribute("aria-current", "page"));
    expect(row("Site 1")).not.toHaveAttribute("aria-current");
    expect(events).not.toContain("browser://tabs-changed");
    expect(new Set(rendered)).toEqual(new Set(["tab-1", "tab-150"]));
    // The row that now takes the Tab key is the new active one.
    expect(row("Site 150")).toHaveAttribute("tabindex", "0");
    expect(row("Site 1")).toHaveAttribute("tabindex", "-1");

    // The next switch is answered with the change alone, and draws as little.
    rendered.length = 0;
    layouts.count = 0;
    layouts.keyed = 0;
    await user.click(row("Site 20"));
    await waitFor(() => expect(row("Site 20")).toHaveAttribute("aria-current", "page"));
    expect(core.callsTo("select_tab").at(-1)?.knownRevision).toBeGreaterThan(0);
    expect(new Set(rendered)).toEqual(new Set(["tab-150", "tab-20"]));
    expect(row("Site 20")).toHaveAttribute("tabindex", "0");
    expect(row("Site 150")).toHaveAttribute("tabindex", "-1");
    expect(layouts.count).toBe(0);
    // The list keeps every row's place: it looks at the rows drawn, not at all of them.
    expect(layouts.keyed).toBeLessThan(TAB_COUNT);
  });

  it("a change the core reports draws again only the changed tab's row", async () => {
    await start();
    const cases: { change: (tab: TabState) => void; rows: string[] }[] = [
      { change: (tab) => (tab.title = "Renamed"), rows: ["tab-77"] },
      { change: (tab) => (tab.loading = true), rows: ["tab-77"] },
      { change: () => {}, rows: [] },
    ];
    for (const { change, rows } of cases) {
      rendered.length = 0;
      change(core.tabs[76]);
      layouts.count = 0;
      act(() => core.emit("browser://tabs-changed", core.snapshot()));
      expect(rendered).toEqual(rows);
      expect(layouts.count).toBe(0);
    }
    expect(row("Renamed")).toBeInTheDocument();
  });
});
