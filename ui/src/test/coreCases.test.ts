// The calls and answers of core-cases.json, run against the fake core; the core's own test
// (tests/tabs/core_cases_test.cpp) runs the same file against the headless core, so the two
// answer alike or one of them fails.
import cases from "./core-cases.json";
import { FakeCore } from "./fakeBridge";

interface CoreCase {
  caller?: string;
  command: string;
  args?: Record<string, unknown>;
  answer?: unknown;
  answerHas?: Record<string, unknown>;
  error?: string;
}

const all = cases.cases as CoreCase[];

describe("the fake core against the core's cases", () => {
  let core: FakeCore;
  beforeEach(() => {
    core = new FakeCore().install();
    for (const tab of cases.tabs) core.addTab({ ...tab });
  });
  afterEach(() => core.uninstall());

  it("has cases to run", () => {
    expect(all.length).toBeGreaterThan(10);
  });

  it.each(all.map((c) => [`${c.caller ?? "main"} ${c.command} ${JSON.stringify(c.args ?? {})}`, c] as const))(
    "%s",
    async (_, c) => {
      core.label = c.caller ?? "main";
      const call = window.__ZUVO__!.invoke(c.command, c.args ?? {});
      if (c.error !== undefined) {
        await expect(call).rejects.toBe(c.error);
        return;
      }
      const answer = await call;
      if ("answer" in c) expect(answer).toEqual(c.answer);
      if (c.answerHas) expect(answer).toMatchObject(c.answerHas);
    },
  );
});
