// bookmark_folder_open: opening a folder of the bookmarks panel in the real window, with a real
// XTest click on its row, from the click's event in the interface to the first frame after its
// first bookmark's row is in the page. A profile of 100,000 bookmarks in one folder and 100 in
// another; the folder of 100 is the reference of the same run. Each folder is opened and closed
// again ROUNDS times, alternating.
// Then typing with that tree into the address field and the panel's search field: real XTest
// keys, each timed from its key event in the interface to the first frame after the field shows
// it (the suggestions and the filtered tree are worked out in that render). In the address
// field a text no bookmark matches looks through every bookmark at each key; the reference, a
// text the first bookmarks match, stops at the eighth row; the panel's search filters the whole
// tree. ROUNDS texts of each, alternating; each field's first key apart.
//   xvfb-run -a -s "-screen 0 1920x1200x24" ./build/bench/bookmark_folder_open [ROUNDS]
#include "core/paths.h"
#include "e2e_harness.h"
#include "services/database.h"
#include "support/http_server.h"
#include "x_input.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>
#include <vector>

using namespace zuvo;
using namespace zuvo::e2e;

namespace {

constexpr int kBig = 100000;
constexpr int kSmall = 100;
int g_rounds = 15;

zuvo::testing::HttpServer* s_server = nullptr;

std::string load_average()
{
    std::ifstream in("/proc/loadavg");
    std::string a, b, c;
    in >> a >> b >> c;
    return a + " " + b + " " + c;
}

double median(std::vector<double> values)
{
    if (values.empty())
        return -1;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

class FolderOpen : public BrowserHarness {
protected:
    static void SetUpTestSuite()
    {
        make_dirs("zuvo-bench-folder-open");
        unsetenv("ZUVO_DATABASE_PATH");
        s_server = new zuvo::testing::HttpServer;
        s_server->route("/page", zuvo::testing::HttpResponse { 200, "text/html", {}, "<title>Page</title>" });
        {
            auto data = ensure_app_data_dir();
            ASSERT_TRUE(data.ok()) << data.message();
            auto db = BrowserDatabase::open((data.value() / "browser.sqlite").string());
            ASSERT_TRUE(db.ok()) << db.message();
            auto folder = [](const std::string& id, const std::string& title, int count) {
                std::vector<BookmarkNode> inside;
                inside.reserve(count);
                for (int i = 0; i < count; ++i)
                    inside.push_back(BookmarkNode::bookmark(id + "-" + std::to_string(i), "Item " + std::to_string(i),
                                                            "https://" + id + ".test/" + std::to_string(i)));
                return BookmarkNode::folder(id, title, std::move(inside));
            };
            ASSERT_TRUE(db->save_bookmarks({ folder("small", "Small", kSmall), folder("big", "Big", kBig) }).ok());
        }
        launch_browser({ "zuvo", s_server->url("/page") });
        if (HasFatalFailure())
            return;
        auto shown = [] {
            auto tab = active_tab();
            return tab && !tab->loading && tab->title == "Page";
        };
        ASSERT_TRUE(eventually(shown) || eventually(shown)) << "the page never loaded";
    }

    static void TearDownTestSuite()
    {
        shut_down_browser();
        delete s_server;
    }

    static bool press_on(const std::string& selector)
    {
        std::optional<std::pair<int, int>> point;
        if (!eventually([&] { return (point = screen_point_of(selector)).has_value(); }))
            return false;
        return move_pointer_to(point->first, point->second) && click_pointer(1);
    }

    // Clicks the folder's row and answers the milliseconds from the click's event to the first
    // frame after the first row inside it is in the page; -1 when it never came.
    static double open(const std::string& id)
    {
        const auto first = "[data-bookmark-id=\"" + id + "-0\"]";
        (void)eval("(() => { window.__opened = null; document.addEventListener('click', (event) => { const from = "
                   "performance.now(); const look = () => { if (document.querySelector("
                   + js_string(first)
                   + ")) requestAnimationFrame(() => { window.__opened = performance.now() - from; }); else "
                     "requestAnimationFrame(look); }; look(); }, { capture: true, once: true }); return 1; })()");
        if (!press_on("[data-bookmark-id=\"" + id + "\"] .bookmark-title"))
            return -1;
        double opened = -1;
        if (!eventually([&] {
                auto answer = eval("window.__opened");
                if (!answer.ok() || answer.value() == "null")
                    return false;
                opened = std::stod(answer.value());
                return true;
            }))
            return -1;
        return opened;
    }

    static bool close(const std::string& id)
    {
        return press_on("[data-bookmark-id=\"" + id + "\"] .bookmark-title")
            && script_answers("document.querySelector('[data-bookmark-id=\"" + id
                                  + "\"]').getAttribute('aria-expanded')",
                              "\"false\"");
    }

    // Answers each key's milliseconds from its key event to the first frame after the field
    // `selector` shows it, typing `text` one key at a time into the field clicked and emptied
    // first; empty on failure.
    static std::vector<double> type_into(const std::string& selector, const std::string& text)
    {
        std::vector<double> times;
        const std::string field = "document.querySelector(" + js_string(selector) + ")";
        if (!press_on(selector) || !press_keys({ "Control_L+a" }) || !press_keys({ "BackSpace" })
            || !script_answers(field + ".value", "\"\""))
            return times;
        (void)eval("(() => { window.__keyTimes = []; window.__typedField = " + field
                   + "; if (window.__timingKeys) return 1; window.__timingKeys = true; "
                     "document.addEventListener('keydown', (event) => { if (event.key.length !== 1 || event.ctrlKey) "
                     "return; const field = window.__typedField; const from = performance.now(); "
                     "const before = field.value.length; const look = () => { if (field.value.length > before) "
                     "requestAnimationFrame(() => window.__keyTimes.push(performance.now() - from)); else "
                     "requestAnimationFrame(look); }; look(); }, { capture: true }); return 1; })()");
        for (size_t i = 0; i < text.size(); ++i) {
            if (!type_text(text.substr(i, 1)) || !script_answers("window.__keyTimes.length", std::to_string(i + 1)))
                return {};
        }
        auto answer = eval("window.__keyTimes");
        if (!answer.ok())
            return {};
        const auto list = nlohmann::json::parse(answer.value(), nullptr, false);
        for (const auto& ms : list.is_array() ? list : nlohmann::json::array())
            times.push_back(ms.get<double>());
        (void)press_keys({ "Escape" });
        return times;
    }
};

TEST_F(FolderOpen, OpensAFolderOfAHundredThousandNextToOneOfAHundred)
{
    ASSERT_TRUE(press_on(".sidebar-switcher [role=tab]:nth-child(2)"));
    ASSERT_TRUE(script_answers("document.querySelector('[data-bookmark-id=\"big\"]') !== null", "true"));
    std::printf("load average before: %s\n", load_average().c_str());
    std::vector<double> big, small;
    for (int round = 0; round < g_rounds; ++round) {
        for (const bool large : { true, false }) {
            const std::string id = large ? "big" : "small";
            const double ms = open(id);
            ASSERT_GE(ms, 0) << "the folder " << id << " did not open";
            (large ? big : small).push_back(ms);
            std::printf("  %7d bookmarks: opened in %6.1f ms\n", large ? kBig : kSmall, ms);
            std::fflush(stdout);
            ASSERT_TRUE(close(id));
        }
    }
    const double worst_big = *std::max_element(big.begin(), big.end());
    std::printf("folder of %d: median %.1f ms, slowest %.1f ms; folder of %d: median %.1f ms (ratio %.2f)\n", kBig,
                median(big), worst_big, kSmall, median(small), median(big) / median(small));
    std::printf("load average after: %s\n", load_average().c_str());
}

TEST_F(FolderOpen, TypesIntoTheAddressFieldAndThePanelSearch)
{
    ASSERT_TRUE(press_on(".sidebar-switcher [role=tab]:nth-child(2)"));
    std::printf("load average before: %s\n", load_average().c_str());
    struct Typing {
        const char* field;
        const char* text;
        const char* what;
        double first_key = -1;
        std::vector<double> keys;
    };
    // "item": the first folder's first eight bookmarks, where the suggestions stop; "zqxjv": no
    // bookmark at all. The panel's search filters the whole tree at each key.
    Typing typings[] = {
        { ".address-input", "zqxjv", "address field, a text no bookmark matches" },
        { ".address-input", "item", "address field, a text the first bookmarks match" },
        { ".bookmarks-search-field", "zqxjv", "bookmarks panel's search" },
    };
    std::set<std::string> typed_in;
    for (int round = 0; round < g_rounds; ++round) {
        for (auto& typing : typings) {
            auto times = type_into(typing.field, typing.text);
            ASSERT_FALSE(times.empty()) << "the keys did not reach " << typing.field;
            // What a field looks through is made at its first query on a tree: that key apart.
            if (typed_in.insert(typing.field).second) {
                typing.first_key = times.front();
                times.erase(times.begin());
            }
            typing.keys.insert(typing.keys.end(), times.begin(), times.end());
        }
    }
    std::printf("keys typed with %d bookmarks, %d rounds:\n", kBig + kSmall, g_rounds);
    for (const auto& typing : typings) {
        std::printf("  %-50s a key %6.1f ms median (slowest %6.1f)", typing.what, median(typing.keys),
                    *std::max_element(typing.keys.begin(), typing.keys.end()));
        if (typing.first_key >= 0)
            std::printf("; the field's first key %.1f ms", typing.first_key);
        std::printf("\n");
    }
    std::printf("load average after: %s\n", load_average().c_str());
}

} // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (argc > 1)
        g_rounds = std::max(1, std::atoi(argv[1]));
    return RUN_ALL_TESTS();
}
