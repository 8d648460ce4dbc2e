import { rowKey, rowRuns, type DisplayRow } from "./displayRows";

const tabRow = (id: string): DisplayRow => ({
  kind: "node",
  row: { node: { type: "tab", id }, depth: 0, parentId: null },
});

const rowsOf = (ids: string[]) => ids.map(tabRow);
const ids = Array.from({ length: 1000 }, (_, i) => `tab-${i + 1}`);
const keysOf = (runs: ReturnType<typeof rowRuns>) => runs.map((run) => run.rows.map(rowKey));

describe("the tab list's runs of rows", () => {
  it("hold every row once, in order, in a few dozen runs of bounded length", () => {
    const runs = rowRuns(rowsOf(ids));
    expect(keysOf(runs).flat()).toEqual(ids);
    expect(new Set(runs.map((run) => run.key)).size).toBe(runs.length);
    expect(runs.length).toBeGreaterThan(8);
    expect(runs.length).toBeLessThan(125);
    for (const run of runs) expect(run.rows.length).toBeLessThanOrEqual(128);
    expect(rowRuns([])).toEqual([]);
  });

  it.each([
    ["a row closed", (list: string[]) => list.filter((id) => id !== "tab-500")],
    ["a row opened", (list: string[]) => [...list.slice(0, 500), "tab-new", ...list.slice(500)]],
    [
      "a row moved",
      (list: string[]) => [...list.slice(0, 100), "tab-900", ...list.slice(100).filter((id) => id !== "tab-900")],
    ],
  ])("change only the runs of the rows that changed after %s", (_name, change) => {
    const before = new Map(rowRuns(rowsOf(ids)).map((run) => [run.key, run.rows.map(rowKey).join()]));
    const after = rowRuns(rowsOf(change(ids)));
    const changed = after.filter((run) => before.get(run.key) !== run.rows.map(rowKey).join());
    // The run a row leaves and the run it reaches; the run before a row that started one gains its rows.
    expect(changed.length).toBeLessThanOrEqual(2);
  });
});
