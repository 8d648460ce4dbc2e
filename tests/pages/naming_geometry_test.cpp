// Pure rules of the page views: download file names and free paths, where a page view goes,
// and the zoom steps.

#include "browser/tabs.h"
#include "webviews.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace zuvo;
namespace fs = std::filesystem;

namespace {

// Checks the rules that need no running browser, mostly through tables whose case names are
// printed on failure. Addresses go in and file names come out, a wanted name becomes a free path,
// and a tab with its slot and split becomes a rectangle. The path tests alone touch the disk, each
// in its own temporary folder; the others pass everything in as arguments, so their cases do not
// depend on order.
TEST(DownloadFilename, FromTheLastPathSegment)
{
    struct Case {
        const char* name;
        std::string url;
        std::string expected;
    };
    // Longer than the 200 bytes a name may have, so each case built on it must be cut.
    const std::string long_stem(300, 'a');
    // Other characters become underscores one by one: in my%20file.txt just the % changes, giving
    // my_20file.txt. A long name is cut in its stem: .gz takes 3 bytes, which leaves 197 for the
    // letters. In the last case .pdf leaves 196 bytes, 195 letters and one dot; that dot is
    // dropped too, so the result has 199 bytes.
    const Case cases[] = {
        { "query and fragment dropped", "https://example.com/files/report.pdf?x=1#top", "report.pdf" },
        { "root path", "https://example.com/", "download" },
        { "root path without slash", "https://example.com", "download" },
        { "trailing slash", "https://example.com/files/", "download" },
        { "percent-encoded space", "https://example.com/my%20file.txt", "my_20file.txt" },
        { "only dots", "https://example.com/...", "download" },
        { "leading dot", "https://example.com/.profile", "profile" },
        { "trailing dots", "https://example.com/a.b..", "a.b" },
        { "non-ASCII is encoded", "https://example.com/caf\xc3\xa9.txt", "caf_C3_A9.txt" },
        { "not an absolute URL", "files/report.pdf", "download" },
        { "opaque path", "data:text/plain,hello", "download" },
        { "mailto", "mailto:someone@example.com", "download" },
        { "unsafe characters", "https://example.com/a;b=c,d(e).zip", "a_b_c_d_e_.zip" },
        { "long name keeps its extension", "https://example.com/" + long_stem + ".tar.gz",
          std::string(197, 'a') + ".gz" },
        { "long name without extension", "https://example.com/" + long_stem, std::string(200, 'a') },
        { "long extension is cut with the rest", "https://example.com/a." + long_stem, "a." + std::string(198, 'a') },
        { "cut leaves no trailing dot", "https://example.com/" + std::string(195, 'b') + "......x.pdf",
          std::string(195, 'b') + ".pdf" },
    };
    for (const auto& c : cases) {
        const auto name = download_filename(c.url);
        EXPECT_EQ(name, c.expected) << c.name;
        EXPECT_LE(name.size(), kMaxDownloadFilenameBytes) << c.name;
    }
}

class DownloadPath : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp fills in the pattern in place, so the string holds the real folder name
        // afterwards.
        std::string pattern = (fs::temp_directory_path() / "zuvo-download-path-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir = pattern;
    }
    void TearDown() override { fs::remove_all(dir); }
    // The temporary stream closes at once, so the file exists when the call returns.
    void touch(const std::string& name) { std::ofstream(dir / name) << "x"; }

    fs::path dir;
};

TEST_F(DownloadPath, FirstFreeNameOnDiskAndInTheList)
{
    struct Case {
        const char* name;
        std::vector<std::string> on_disk;
        std::vector<std::string> taken;
        std::string filename;
        std::string expected;
    };
    // The number goes before the last extension only, so archive.tar.gz becomes "archive.tar
    // (1).gz". A name is free when neither the disk nor the list holds it: with b.txt on disk and
    // "b (1).txt" in the list, the answer is "b (2).txt".
    const Case cases[] = {
        { "free", {}, {}, "report.pdf", "report.pdf" },
        { "present on disk", { "report.pdf" }, {}, "report.pdf", "report (1).pdf" },
        { "first number present too", { "report.pdf", "report (1).pdf" }, {}, "report.pdf", "report (2).pdf" },
        { "double extension", {}, { "archive.tar.gz" }, "archive.tar.gz", "archive.tar (1).gz" },
        { "no extension", {}, { "notes" }, "notes", "notes (1)" },
        { "held by an entry only", {}, { "a.txt", "a (1).txt" }, "a.txt", "a (2).txt" },
        { "disk and entries together", { "b.txt" }, { "b (1).txt" }, "b.txt", "b (2).txt" },
    };
    for (const auto& c : cases) {
        for (const auto& file : c.on_disk)
            touch(file);
        // Entries are full paths, so the short names of the table are joined to the folder first.
        std::vector<fs::path> taken;
        for (const auto& name : c.taken)
            taken.push_back(dir / name);
        EXPECT_EQ(next_download_path(dir, c.filename, taken), dir / c.expected) << c.name;
        // Empties the folder, so files of one case cannot take names in the next.
        for (const auto& entry : fs::directory_iterator(dir))
            fs::remove_all(entry.path());
    }
}

// A check that follows links would call the dangling one free, and a download written there would
// create the link's target elsewhere. The last line confirms that asking for a path creates
// nothing through the link.
TEST_F(DownloadPath, DirectoriesAndDanglingLinksAreNeverHandedOut)
{
    fs::create_directory(dir / "folder.zip");
    fs::create_symlink(dir / "nowhere", dir / "link.zip");
    EXPECT_EQ(next_download_path(dir, "folder.zip", {}), dir / "folder (1).zip");
    EXPECT_EQ(next_download_path(dir, "link.zip", {}), dir / "link (1).zip");
    EXPECT_FALSE(fs::exists(dir / "nowhere"));
}

TabState tab(const std::string& id, bool active, const std::string& url = "https://example.com/",
             const std::string& window = "main")
{
    auto t = TabState::new_in_window(id, url, active, false, window);
    return t;
}

// A parked page is moved far off but keeps the slot's width and height.
platform::Rect parked(double width, double height)
{
    return { 20000, 20000, width, height };
}

TEST(PageFrame, SlotPanesAndParking)
{
    // The width of 1006 leaves 1000 once the gap of 6 between panes is taken off, so percentages
    // give whole numbers. At 20 the first pane is 200 wide and the second starts at 220 + 200 + 6
    // = 426 with a width of 800.
    const ViewBounds slot { 220, 64, 1006, 700 };
    const SplitLayout split50 { "tab-1", "tab-2", SplitOrientation::Horizontal, 50 };
    const SplitLayout split20 { "tab-1", "tab-2", SplitOrientation::Horizontal, 20 };
    const SplitLayout stacked { "tab-1", "tab-2", SplitOrientation::Vertical, 50 };
    const std::vector<TabState> pair { tab("tab-1", true), tab("tab-2", false), tab("tab-3", false) };
    struct Case {
        const char* name;
        std::vector<TabState> tabs;
        std::size_t index;
        std::optional<SplitLayout> split;
        bool settings_open;
        ViewBounds slot;
        platform::Rect expected;
    };
    // A split counts only while one of its two tabs is active; otherwise both are parked like any
    // inactive page. The settings page parks a single active page but leaves shown panes in place.
    // Sizes never fall below 1: a slot 4 wide has no room for the gap, yet its second pane is 1
    // wide, at 6 plus half a point.
    const Case cases[] = {
        { "active page fills the slot", { tab("tab-1", true) }, 0, {}, false, slot, { 220, 64, 1006, 700 } },
        { "inactive page is parked",
          { tab("tab-1", true), tab("tab-2", false) },
          1,
          {},
          false,
          slot,
          parked(1006, 700) },
        { "blank active page is parked", { tab("tab-1", true, "") }, 0, {}, false, slot, parked(1006, 700) },
        { "settings page parks the active page", { tab("tab-1", true) }, 0, {}, true, slot, parked(1006, 700) },
        { "first pane at 50", pair, 0, split50, false, slot, { 220, 64, 500, 700 } },
        { "second pane at 50", pair, 1, split50, false, slot, { 726, 64, 500, 700 } },
        { "first pane at 20", pair, 0, split20, false, slot, { 220, 64, 200, 700 } },
        { "second pane at 20", pair, 1, split20, false, slot, { 426, 64, 800, 700 } },
        { "tab outside the split is parked", pair, 2, split50, false, slot, parked(1006, 700) },
        { "panes stay under the settings page", pair, 1, split50, true, slot, { 726, 64, 500, 700 } },
        { "stacked second pane", pair, 1, stacked, false, { 0, 0, 800, 606 }, { 0, 306, 800, 300 } },
        { "narrow slot gives 1-point panes", pair, 1, split50, false, { 0, 0, 4, 100 }, { 6.5, 0, 1, 100 } },
        { "split not shown when neither pane is active",
          { tab("tab-1", false), tab("tab-2", false), tab("tab-3", true) },
          0,
          split50,
          false,
          slot,
          parked(1006, 700) },
        { "zero-width slot parks 1 point wide", { tab("tab-1", false) }, 0, {}, false, { 0, 0, 0, 10 }, parked(1, 10) },
    };
    for (const auto& c : cases) {
        const auto frame = page_frame(c.tabs[c.index], c.tabs, c.split, c.settings_open, c.slot);
        EXPECT_EQ(frame, c.expected) << c.name << ": got " << frame.x << "," << frame.y << " " << frame.width << "x"
                                     << frame.height;
    }
}

TEST(Zoom, StepsAndBounds)
{
    EXPECT_DOUBLE_EQ(next_zoom(1.0, "zoom-in"), 1.1);
    // A step is cut at the bounds: 2.95 + 0.1 would be 3.05 and becomes 3.0, and 0.55 - 0.1 would
    // be 0.45 and becomes 0.5.
    EXPECT_DOUBLE_EQ(next_zoom(2.95, "zoom-in"), 3.0);
    EXPECT_DOUBLE_EQ(next_zoom(3.0, "zoom-in"), 3.0);
    EXPECT_DOUBLE_EQ(next_zoom(1.0, "zoom-out"), 0.9);
    EXPECT_DOUBLE_EQ(next_zoom(0.55, "zoom-out"), 0.5);
    EXPECT_DOUBLE_EQ(next_zoom(2.0, "zoom-reset"), 1.0);
}

} // namespace
