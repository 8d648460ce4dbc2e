import type { DownloadEntry, FilterUpdateProgress, HistoryEntry, TabState } from "../bridge/types";
import {
  downloadStatusText,
  filterHistory,
  filterListExplanation,
  filterProgressText,
  filterSiteDomain,
  filteringExplanation,
  progressPercent,
  readFilterView,
  siteExplanation,
  webHostOf,
} from "./pageTexts";
import { newTab } from "../bridge/newTab";

const tab = (id: string, url: string): TabState => newTab(id, { url, title: "" });

describe("site domain", () => {
  it.each([
    ["https://example.com:8443/path", "example.com"],
    ["http://Sub.Example.org/", "sub.example.org"],
    ["file:///home/user/page.html", ""],
    ["about:blank", ""],
    ["not a url", ""],
    ["", ""],
  ])("the host of %j is %j", (url, host) => {
    expect(webHostOf(url)).toBe(host);
  });

  const tabs = [tab("web", "https://news.test:8080/a"), tab("settings", ""), tab("file", "file:///x")];
  it.each([
    ["the active website", "web", false, "", "news.test"],
    ["the website Settings was opened from", "settings", true, "web", "news.test"],
    ["none when Settings was never opened from a website", "settings", true, "", ""],
    ["none when the origin tab is gone", "settings", true, "closed", ""],
    ["none for a start page that is not Settings", "settings", false, "web", ""],
    ["none for a file page", "file", false, "web", ""],
  ])("names %s", (_case, active, settingsActive, origin, expected) => {
    expect(filterSiteDomain(tabs, active, settingsActive, origin)).toBe(expected);
  });
});

describe("filter texts", () => {
  const view = (fields: Record<string, unknown>) =>
    readFilterView({ enabled: true, sourceUrl: "", updatedAt: null, acceptedRules: 1234, exceptions: [], ...fields });

  it.each([
    ["before the first state", null, "Ad and tracker blocking is disabled.", "Loading filter status…"],
    [
      "disabled",
      view({ enabled: false }),
      "Ad and tracker blocking is disabled.",
      "1,234 supported rules · Using the built-in starter set",
    ],
    [
      "starter list",
      view({}),
      "The built-in starter rules are active until EasyList is updated.",
      "1,234 supported rules · Using the built-in starter set",
    ],
  ])("%s", (_case, filter, explanation, list) => {
    expect(filteringExplanation(filter)).toBe(explanation);
    expect(filterListExplanation(filter)).toBe(list);
  });

  it("names the update time of an updated list", () => {
    const filter = view({ updatedAt: 1_700_000_000 });
    expect(filteringExplanation(filter)).toBe("EasyList based blocking is active for new and reloaded pages.");
    expect(filterListExplanation(filter)).toBe(
      `1,234 supported rules · Updated ${new Date(1_700_000_000_000).toLocaleString()}`,
    );
  });

  const progress = (phase: FilterUpdateProgress["phase"], receivedBytes: number, totalBytes: number | null) => ({
    phase,
    receivedBytes,
    totalBytes,
  });
  it.each([
    [progress("downloading", 50, 200), "Downloading EasyList… 25%", 25],
    [progress("downloading", 199, 200), "Downloading EasyList… 99%", 99],
    [progress("downloading", 500, 200), "Downloading EasyList… 100%", 100],
    [progress("downloading", 10, 0), "Connecting to EasyList…", null],
    [progress("downloading", 0, null), "Connecting to EasyList…", null],
    [progress("compiling", 200, 200), "Compiling rules…", 100],
    [null, "Connecting to EasyList…", null],
  ])("progress %j reads %j", (value, text, percent) => {
    expect(filterProgressText(value)).toBe(text);
    expect(progressPercent(value)).toBe(percent);
  });

  it.each([
    ["example.com", "Allow requests on example.com by disabling filtering for this site."],
    ["", "Open a website to manage its filter exception."],
  ])("the site card for %j", (domain, text) => {
    expect(siteExplanation(domain)).toBe(text);
  });
});

describe("history filter", () => {
  const entries: HistoryEntry[] = [
    { id: "1", url: "https://foo.test/", title: "First", visitedAt: 1 },
    { id: "2", url: "https://bar.test/", title: "The FOO page", visitedAt: 2 },
    { id: "3", url: "https://baz.test/", title: "", visitedAt: 3 },
  ];
  it.each([
    ["  Foo ", ["1", "2"]],
    ["", ["1", "2", "3"]],
    ["   ", ["1", "2", "3"]],
    ["first https", ["1"]],
    ["nothing", []],
  ])("%j keeps %j in order", (search, ids) => {
    expect(filterHistory(entries, search).map((entry) => entry.id)).toEqual(ids);
  });
});

describe("download status", () => {
  const entry = (status: DownloadEntry["status"], bytesReceived = 0): DownloadEntry => ({
    id: "d",
    url: "",
    filename: "f",
    path: "/f",
    status,
    bytesReceived,
  });
  it.each([
    [entry("completed"), "Complete"],
    [entry("failed"), "Failed"],
    [entry("downloading", 1234567), "Downloading · 1,234,567 bytes"],
  ])("%#", (value, text) => {
    expect(downloadStatusText(value)).toBe(text);
  });
});
