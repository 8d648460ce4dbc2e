import { describe, expect, it } from "vitest";
import { splitLayout } from "../test/fakeBridge";
import { startPagePane } from "./StartPage";

describe("the start page in a split", () => {
  const across = { ...splitLayout("a", "b"), firstPanePercent: 30 };
  const stacked = { ...across, orientation: "vertical" as const };
  it.each([
    [
      "first pane, side by side",
      across,
      "a",
      { left: "0px", top: 0, width: "calc((100% - 6px) * 0.3)", height: "100%" },
    ],
    [
      "second pane, side by side",
      across,
      "b",
      { left: "calc((100% - 6px) * 0.3 + 6px)", width: "calc((100% - 6px) * 0.7)", height: "100%" },
    ],
    ["second pane, stacked", stacked, "b", { top: "calc((100% - 6px) * 0.3 + 6px)", left: 0, width: "100%" }],
  ])("covers only its pane: %s", (_name, split, tab, expected) => {
    expect(startPagePane(split, tab)).toMatchObject({ position: "absolute", ...expected });
  });

  it.each([
    ["no split", null, "a"],
    ["a tab outside the split", splitLayout("a", "b"), "c"],
  ])("fills the slot: %s", (_name, split, tab) => {
    expect(startPagePane(split, tab)).toBeNull();
  });
});
