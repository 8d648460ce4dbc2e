// What the interface shows over a website, under Xvfb with real key presses and pointer
// moves (XTest), checked by the pixels on the screen: the address suggestions over the page
// view, the row shown selected being the one Enter opens, and the typing staying in the
// address field while the list shows.

#include "browser/database.h"
#include "core/paths.h"
#include "e2e_harness.h"
#include "platform/registry.h"
#include "screen_probe.h"
#include "shown_menu.h"
#include "x_input.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <gdk/gdkx.h>
#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

using namespace zuvo;
using namespace zuvo::e2e;

namespace {

constexpr Colour kPageGreen { 0, 160, 0 };

zuvo::testing::HttpServer* s_server = nullptr;

std::string describe(const Colour& c)
{
    return "rgb(" + std::to_string(c[0]) + "," + std::to_string(c[1]) + "," + std::to_string(c[2]) + ")";
}

// A page of one solid colour, so anything drawn over it shows.
zuvo::testing::HttpResponse solid_page(const std::string& title)
{
    return { 200,
             "text/html; charset=utf-8",
             {},
             "<!doctype html><title>" + title
                 + "</title><style>html,body{margin:0;height:100%;background:rgb(0,160,0)}"
                   "</style><body></body>" };
}

struct Box {
    double x = 0, y = 0, width = 0, height = 0;
};

// "a,b,c,d;a,b,c,d" -> boxes.
std::vector<Box> parse_boxes(std::string text)
{
    std::vector<Box> boxes;
    if (text.size() >= 2 && text.front() == '"')
        text = text.substr(1, text.size() - 2);
    std::stringstream all(text);
    std::string one;
    while (std::getline(all, one, ';')) {
        Box box;
        char comma;
        std::stringstream in(one);
        if (in >> box.x >> comma >> box.y >> comma >> box.width >> comma >> box.height)
            boxes.push_back(box);
    }
    return boxes;
}

constexpr const char* kBoxesScript = "Array.from(document.querySelectorAll(SELECTOR), e => { const r = "
                                     "e.getBoundingClientRect(); return [r.left, r.top, r.width, r.height].join(); "
                                     "}).join(';')";

class OverPagesEndToEnd : public BrowserHarness {
protected:
    static void SetUpTestSuite()
    {
        make_dirs("zuvo-over-pages-e2e");
        unsetenv("ZUVO_DATABASE_PATH");
        s_server = new zuvo::testing::HttpServer;
        s_server->route("/site", solid_page("Green"));
        s_server->route("/one", page("zuvotest one"));
        s_server->route("/two", page("zuvotest two"));
        // Two bookmarks lead every list of what their addresses share with the server's root,
        // which the typed text opens: the first row and the text never lead to the same page.
        s_server->route("/", solid_page("Typed"));
        s_server->route("/pick-a", solid_page("Pick A"));
        s_server->route("/pick-b", solid_page("Pick B"));
        {
            auto data = ensure_app_data_dir();
            ASSERT_TRUE(data.ok()) << data.message();
            auto db = BrowserDatabase::open((data.value() / "browser.sqlite").string());
            ASSERT_TRUE(db.ok()) << db.message();
            ASSERT_TRUE(db->save_bookmarks({ BookmarkNode::bookmark("pick-a", "Pick A", s_server->url("/pick-a")),
                                             BookmarkNode::bookmark("pick-b", "Pick B", s_server->url("/pick-b")) })
                            .ok());
        }
        launch_browser({ "zuvo" });
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(script_answers("String(!!document.querySelector('.address-input'))", "\"true\""))
            << "the interface never showed its address field";
        // Start-up is over once the new tab's field holds the keyboard.
        ASSERT_TRUE(script_answers("document.activeElement?.classList.contains('address-input') ?? false", "true"));
    }

    static void TearDownTestSuite()
    {
        if (s_platform) {
            close_windows(std::chrono::milliseconds(200));
            delete s_app;
            delete s_platform;
        }
        delete s_server;
        remove_dirs();
    }

    static std::string answer(const std::string& script)
    {
        auto result = eval(script);
        return result.ok() ? result.value() : "?";
    }

    static std::string answer_in(const std::string& label, const std::string& script)
    {
        auto got = std::make_shared<std::optional<Result<std::string>>>();
        auto status = s_platform->evaluate_script(label, script, [got](Result<std::string> r) { *got = std::move(r); });
        if (!status.ok() || !platform::run_loop_until([&] { return got->has_value(); }, kLimit) || !(*got)->ok())
            return "?";
        return (*got)->value();
    }

    static std::vector<Box> boxes_in(const std::string& label, const std::string& selector)
    {
        std::string script = kBoxesScript;
        script.replace(script.find("SELECTOR"), 8, js_string(selector));
        return parse_boxes(label == "main" ? answer(script) : answer_in(label, script));
    }

    static platform::Point origin()
    {
        auto geometry = s_platform->window_geometry("main");
        return geometry.ok() ? geometry->inner_position : platform::Point {};
    }

    static bool click_address_field()
    {
        auto field = boxes_in("main", ".address-input");
        if (field.empty())
            return false;
        const auto at = origin();
        if (!move_pointer_to(int(at.x + field[0].x + field[0].width / 2), int(at.y + field[0].y + field[0].height / 2))
            || !click_pointer(1))
            return false;
        // Typing starts once the field holds the keyboard, over whatever it held.
        if (!script_answers("document.activeElement?.classList.contains('address-input') ?? false", "true"))
            return false;
        wait_handled();
        return press_keys({ "Control_L+a" });
    }

    static std::string address_text() { return answer("document.querySelector('.address-input')?.value ?? ''"); }

    // Types the address into the field and waits for the page, as a user opens it.
    static void open_page(const std::string& path, const std::string& title)
    {
        ASSERT_TRUE(click_address_field());
        ASSERT_TRUE(type_text(s_server->url(path)));
        ASSERT_TRUE(eventually([&] { return address_text() == js_string(s_server->url(path)); })) << address_text();
        ASSERT_TRUE(press_keys({ "Return" }));
        ASSERT_TRUE(eventually([&] {
            auto tab = active_tab();
            return tab && tab->url == s_server->url(path) && !tab->loading && tab->title == title;
        })) << "the typed address never loaded: "
            << path;
    }

    // Whether the suggestions popup is up: its view is drawn on the window. The window keeps its
    // popup's view, hidden (transparent) while no list shows.
    static bool popup_up()
    {
        GtkWidget* view = find_in_shown_windows([](GtkWidget* widget) {
            const char* uri = WEBKIT_IS_WEB_VIEW(widget) ? webkit_web_view_get_uri(WEBKIT_WEB_VIEW(widget)) : nullptr;
            return uri && std::string(uri).find("page=address-suggestions") != std::string::npos;
        });
        return view && gtk_widget_get_mapped(view) && gtk_widget_get_opacity(view) > 0;
    }

    // Screen points a little inside the top left corner of each suggestion row of the popup.
    static std::vector<std::pair<int, int>> row_points()
    {
        std::vector<std::pair<int, int>> points;
        auto popup = s_platform->view_bounds("address-suggestions-main");
        if (!popup.ok())
            return points;
        const auto at = origin();
        for (const auto& row : boxes_in("address-suggestions-main", ".address-suggestion"))
            points.emplace_back(int(at.x + popup->x + row.x + 4), int(at.y + popup->y + row.y + 4));
        return points;
    }
};

TEST_F(OverPagesEndToEnd, SuggestionsShowOverTheWebsiteAndEnterOpensTheRowShownSelected)
{
    open_page("/one", "zuvotest one");
    open_page("/two", "zuvotest two");
    open_page("/site", "Green");
    // The page itself shows where the list will come.
    auto field = boxes_in("main", ".address-input");
    ASSERT_FALSE(field.empty());
    const auto at = origin();
    const int probe_x = int(at.x + field[0].x + 40);
    const int probe_y = int(at.y + field[0].y + field[0].height + 5 + 70);
    ASSERT_TRUE(eventually([&] { return near(colour_at(probe_x, probe_y), kPageGreen); }))
        << "the website is not under the address field: " << describe(colour_at(probe_x, probe_y));

    ASSERT_TRUE(click_address_field());
    ASSERT_TRUE(type_text("zuvo"));
    ASSERT_TRUE(eventually([] { return popup_up(); })) << "no suggestions popup";
    // The popup never takes the keyboard: the rest of the word still lands in the field.
    ASSERT_TRUE(type_text("test"));
    ASSERT_TRUE(eventually([] { return address_text() == "\"zuvotest\""; })) << address_text();

    std::vector<std::pair<int, int>> rows;
    ASSERT_TRUE(eventually([&] {
        rows = row_points();
        return rows.size() == 2;
    })) << "the popup does not show two rows: "
        << answer_in("address-suggestions-main",
                     "document.location.href + ' ' + document.body.innerHTML.slice(0, 400)");
    ASSERT_TRUE(eventually([&] { return !near(colour_at(probe_x, probe_y), kPageGreen); }))
        << "the list is hidden under the website";
    for (const auto& [x, y] : rows)
        EXPECT_FALSE(near(colour_at(x, y), kPageGreen)) << "row at " << x << "," << y << " shows the page";
    // The list's card fills the popup's window: its bottom edge looks like its top one, with
    // no undrawn band under the last row.
    if (auto popup = s_platform->view_bounds("address-suggestions-main"); popup.ok()) {
        const int edge_x = int(at.x + popup->x + 20);
        const auto top_edge = colour_at(edge_x, int(at.y + popup->y + 3));
        const auto bottom_edge = colour_at(edge_x, int(at.y + popup->y + popup->height - 3));
        EXPECT_TRUE(near(bottom_edge, top_edge, 2))
            << "the popup's bottom " << describe(bottom_edge) << " against its top " << describe(top_edge);
        // Its corners are drawn as the rest of its edge: what shows through a view's clear
        // pixels without a compositing manager is the window behind the page, not the page.
        // Two pixels in from each corner (the frame may lie between pixels) against the same
        // row at the middle.
        const int left = int(at.x + popup->x) + 2, top = int(at.y + popup->y) + 2;
        const int right = int(at.x + popup->x + popup->width) - 3;
        const int bottom = int(at.y + popup->y + popup->height) - 3;
        const int middle = int(at.x + popup->x + popup->width / 2);
        for (const auto& [x, y] : { std::pair { left, top }, { right, top }, { left, bottom }, { right, bottom } })
            EXPECT_TRUE(near(colour_at(x, y), colour_at(middle, y), 2))
                << "the popup's corner at " << x << "," << y << " is " << describe(colour_at(x, y)) << ", its edge "
                << describe(colour_at(middle, y));
    } else {
        ADD_FAILURE() << "the popup has no bounds: " << popup.message();
    }

    // The selected row looks selected; moving the selection moves the look.
    Colour selected, plain;
    ASSERT_TRUE(eventually([&] {
        selected = colour_at(rows[0].first, rows[0].second);
        plain = colour_at(rows[1].first, rows[1].second);
        return !near(selected, plain, 2);
    })) << "the first row does not look selected: "
        << describe(selected) << " vs " << describe(plain);
    ASSERT_TRUE(press_keys({ "Down" }));
    ASSERT_TRUE(eventually([&] {
        return near(colour_at(rows[1].first, rows[1].second), selected, 2)
            && near(colour_at(rows[0].first, rows[0].second), plain, 2);
    })) << "the selection did not move on screen";
    // The window hears that the screen shows it a moment after the screen does; from then on its
    // field names that row as the list's active one, and Enter takes it.
    ASSERT_TRUE(script_answers("document.querySelector('.address-input').getAttribute('aria-activedescendant')",
                               "\"address-suggestion-1\""));

    // Enter opens the row that looks selected.
    const auto urls = answer_in("address-suggestions-main",
                                "Array.from(document.querySelectorAll('.address-suggestion small'), e => "
                                "e.textContent).join(' ')");
    const std::string second = urls.substr(urls.rfind(' ') + 1, urls.size() - urls.rfind(' ') - 2);
    ASSERT_TRUE(second == s_server->url("/one") || second == s_server->url("/two")) << urls;
    const auto before = s_server->requests_for(second.substr(second.rfind('/'))).size();
    ASSERT_TRUE(press_keys({ "Return" }));
    ASSERT_TRUE(eventually([&] {
        auto tab = active_tab();
        return tab && tab->url == second && !tab->loading;
    })) << "Enter did not open the selected row "
        << second;
    EXPECT_GT(s_server->requests_for(second.substr(second.rfind('/'))).size(), before);
    ASSERT_TRUE(eventually([] { return !popup_up(); })) << "the popup stayed after the choice";
}

// How much of `shot` differs from `reference` (pixels not near, out of all); 1 when the two
// cannot be compared.
double share_differing(const std::vector<unsigned>& shot, const std::vector<unsigned>& reference)
{
    if (shot.empty() || shot.size() != reference.size())
        return 1;
    std::size_t differing = 0;
    for (std::size_t i = 0; i < shot.size(); ++i) {
        const Colour a { int(shot[i] >> 16), int((shot[i] >> 8) & 0xff), int(shot[i] & 0xff) };
        const Colour b { int(reference[i] >> 16), int((reference[i] >> 8) & 0xff), int(reference[i] & 0xff) };
        differing += !near(a, b);
    }
    return double(differing) / double(shot.size());
}

bool same_picture(const std::vector<unsigned>& shot, const std::vector<unsigned>& reference)
{
    return share_differing(shot, reference) <= 0.01;
}

// Typed quickly and sent with Enter a moment later, on a busy machine: Enter opens the first row
// only when the screen showed that row selected just before the key, and otherwise the text
// typed. The list follows the dark scheme, and the screen never shows it as an empty box: what
// lies under it, or the whole row drawn, at every look.
TEST_F(OverPagesEndToEnd, EnterOpensTheFirstRowOnlyWhenTheScreenShowedIt)
{
    const auto set_theme = [](const std::string& theme) {
        const auto store = theme.empty() ? std::string("localStorage.removeItem('browser.theme')")
                                         : "localStorage.setItem('browser.theme', " + js_string(theme) + ")";
        ASSERT_TRUE(eval("window.__beforeReload = true, " + store + ", location.reload(), 1").ok());
        ASSERT_TRUE(
            script_answers("String(!window.__beforeReload && !!document.querySelector('.tab-row'))", "\"true\""));
    };
    set_theme("dark");
    ASSERT_FALSE(HasFatalFailure());
    open_page("/site", "Green");
    const auto at = origin();
    // The pointer away from where the list comes, so that no row shows a hover.
    ASSERT_TRUE(move_pointer_to(int(at.x) + 900, int(at.y) + 600));
    const std::string typed = s_server->url("/").substr(std::string("http://").size());
    const std::string first_row = s_server->url("/pick-a");

    // Once, at the user's pace: where the first row lies and how it looks drawn.
    ASSERT_TRUE(click_address_field());
    ASSERT_TRUE(type_text(typed));
    std::optional<ScreenRect> row;
    ASSERT_TRUE(eventually([&] {
        auto popup = s_platform->view_bounds("address-suggestions-main");
        auto rows = boxes_in("address-suggestions-main", ".address-suggestion");
        auto urls = answer_in("address-suggestions-main",
                              "document.querySelector('.address-suggestion.is-active small')?.textContent ?? ''");
        if (!popup.ok() || rows.size() < 2 || urls != js_string(first_row))
            return false;
        row = ScreenRect { int(at.x + popup->x + rows[0].x) + 2, int(at.y + popup->y + rows[0].y) + 2,
                           int(rows[0].width) - 4, int(rows[0].height) - 4 };
        return true;
    })) << "the list never showed the first bookmark selected";
    // The window hears that the screen shows the list once it does.
    ASSERT_TRUE(script_answers("document.querySelector('.address-input').getAttribute('aria-activedescendant')",
                               "\"address-suggestion-0\""));
    const auto look = [&] { return screen_pixels(row->x, row->y, row->width, row->height); };
    std::vector<unsigned> shown = look();
    ASSERT_TRUE(eventually([&] {
        auto next = look();
        const bool same = next == shown;
        shown = std::move(next);
        return same;
    })) << "the list never settled on the screen";
    const unsigned background = shown.front();
    EXPECT_LT(int(background >> 16) + int((background >> 8) & 0xff) + int(background & 0xff), 3 * 0x60)
        << "the selected row is not in the dark scheme's colours: " << std::hex << background;
    ASSERT_TRUE(press_keys({ "Escape" }));
    std::vector<unsigned> under = look();
    ASSERT_TRUE(eventually([&] {
        auto next = look();
        const bool same = next == under && !same_picture(next, shown);
        under = std::move(next);
        return same;
    })) << "the list never went from the screen";

    // Delays from the first key to Enter, in milliseconds.
    for (const int delay : { 0, 100, 200, 300, 400, 500, 600, 800, 1200, 2000, 3000 }) {
        SCOPED_TRACE("Enter " + std::to_string(delay) + " ms after the text");
        ASSERT_TRUE(click_address_field());
        ASSERT_TRUE(eventually([&] { return same_picture(look(), under); })) << "the list is still on the screen";
        const auto typed_before = s_server->requests_for("/").size();
        const auto row_before = s_server->requests_for("/pick-a").size();
        std::vector<std::vector<unsigned>> looks;
        ASSERT_TRUE(send_keys(keys_for_text(typed)));
        // The user's pace, not a wait for an outcome: the screen is looked at until Enter is due.
        const auto due = std::chrono::steady_clock::now() + std::chrono::milliseconds(delay);
        do {
            looks.push_back(look());
            platform::run_loop_until([] { return false; }, std::chrono::milliseconds(10));
        } while (std::chrono::steady_clock::now() < due);
        // The last look, just before the key.
        looks.push_back(look());
        const bool row_was_shown = same_picture(looks.back(), shown);
        ASSERT_TRUE(press_keys({ "Return" }));
        ASSERT_TRUE(eventually([&] {
            return s_server->requests_for("/").size() > typed_before
                || s_server->requests_for("/pick-a").size() > row_before;
        })) << "Enter opened nothing";
        const bool opened_row = s_server->requests_for("/pick-a").size() > row_before;
        EXPECT_TRUE(!opened_row || row_was_shown) << "Enter opened the first row, which the screen did not show: "
                                                  << share_differing(looks.back(), shown) * 100 << "% of it differed";
        // Any other picture is the list drawn part way, or an empty box in its place.
        std::size_t neither = 0, first = 0;
        for (std::size_t i = 0; i < looks.size(); ++i) {
            if (same_picture(looks[i], under) || same_picture(looks[i], shown))
                continue;
            if (neither++ == 0)
                first = i;
        }
        EXPECT_EQ(neither, 0u) << "of " << looks.size() << " looks, the first at " << first
                               << " showed neither the page nor the row: " << share_differing(looks[first], under) * 100
                               << "% differed from the page, " << share_differing(looks[first], shown) * 100
                               << "% from the row";
        const auto opened = opened_row ? first_row : s_server->url("/");
        ASSERT_TRUE(eventually([&] {
            auto tab = active_tab();
            return tab && tab->url == opened && !tab->loading;
        })) << "the page did not load: "
            << opened;
    }
    set_theme("");
}

// A list that gets more rows while it shows grows on the screen without a blank band below its
// rows: where it has not drawn its new rows yet, the page under it shows.
TEST_F(OverPagesEndToEnd, AListGrowingWhileItShowsLeavesNoBlankBelowItsRows)
{
    open_page("/one", "zuvotest one");
    open_page("/two", "zuvotest two");
    open_page("/site", "Green");
    const auto at = origin();
    ASSERT_TRUE(move_pointer_to(int(at.x) + 900, int(at.y) + 600));
    const auto knows_first_row = [] {
        return script_answers("document.querySelector('.address-input').getAttribute('aria-activedescendant')",
                              "\"address-suggestion-0\"");
    };
    // A few times over: the band, where there is one, shows for a frame or two.
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        ASSERT_TRUE(click_address_field());
        // The two bookmarks.
        ASSERT_TRUE(type_text("pick"));
        ASSERT_TRUE(eventually([] { return popup_up(); }));
        ASSERT_TRUE(knows_first_row());
        const auto before = s_platform->view_bounds("address-suggestions-main");
        ASSERT_TRUE(before.ok());
        // A column of the page just below the list, where its next rows come.
        const int x = int(at.x + before->x + 30);
        const int y = int(at.y + before->y + before->height + 4);
        const auto column = [&] { return screen_pixels(x, y, 1, 60); };
        const auto under = column();
        ASSERT_TRUE(std::all_of(under.begin(), under.end(), [](unsigned p) { return p == 0x00a000; }))
            << "the page is not below the list";

        // Every address of the server holds its "1": each bookmark and page visited is a row.
        ASSERT_TRUE(press_keys({ "Control_L+a" }));
        ASSERT_TRUE(send_keys(keys_for_text("1")));
        // Looked at as often as the screen can be read, until the list has grown and the window has
        // heard that the screen shows its new rows (its field counts the list as its own again).
        std::vector<std::vector<unsigned>> looks;
        const auto deadline = std::chrono::steady_clock::now() + kLimit;
        bool shown = false;
        for (int turn = 0; !shown && std::chrono::steady_clock::now() < deadline; ++turn) {
            looks.push_back(column());
            platform::run_loop_until([] { return false; }, std::chrono::milliseconds(2));
            if (turn % 8 != 7)
                continue;
            auto now = s_platform->view_bounds("address-suggestions-main");
            shown = now.ok() && now->height > before->height + 48
                && answer("document.querySelector('.address-input').getAttribute('aria-expanded')") == "\"true\"";
        }
        ASSERT_TRUE(shown) << "the list never grew";
        auto drawn = column();
        ASSERT_TRUE(eventually([&] {
            auto next = column();
            const bool same = next == drawn;
            drawn = std::move(next);
            return same;
        }));
        looks.push_back(drawn);
        ASSERT_NE(drawn, under) << "the list's new rows never showed";
        for (std::size_t i = 0; i < looks.size(); ++i)
            EXPECT_TRUE(looks[i] == under || looks[i] == drawn)
                << "look " << i << " of " << looks.size() << " showed neither the page nor the rows, first pixel "
                << std::hex << looks[i].front();
        ASSERT_TRUE(press_keys({ "Escape" }));
    }
}

// A row picked with the pointer ends the list as Enter on it does: the list goes from the screen
// and stays gone on another tab, the field shows the address that loads, and a press where the
// row was reaches the page instead.
TEST_F(OverPagesEndToEnd, ARowPickedWithThePointerEndsTheList)
{
    open_page("/site", "Green");
    open_tabs(2);
    ASSERT_FALSE(HasFatalFailure());
    open_page("/site", "Green");
    const auto at = origin();
    ASSERT_TRUE(move_pointer_to(int(at.x) + 900, int(at.y) + 600));

    ASSERT_TRUE(press_keys({ "Control_L+l" }));
    ASSERT_TRUE(script_answers("document.activeElement?.classList.contains('address-input') ?? false", "true"));
    ASSERT_TRUE(type_text("pick"));
    std::vector<std::pair<int, int>> rows;
    ASSERT_TRUE(eventually([&] {
        rows = popup_up() ? row_points() : std::vector<std::pair<int, int>> {};
        return rows.size() >= 2 && !near(colour_at(rows[1].first, rows[1].second), kPageGreen);
    })) << "the list never showed its rows";
    const std::string picked = s_server->url("/pick-b");
    ASSERT_EQ(answer_in("address-suggestions-main",
                        "document.querySelectorAll('.address-suggestion small')[1]"
                        ".textContent"),
              js_string(picked));
    const auto picks = s_server->requests_for("/pick-b").size();
    ASSERT_TRUE(move_pointer_to(rows[1].first + 20, rows[1].second + 10));
    ASSERT_TRUE(click_pointer(1));
    ASSERT_TRUE(eventually([&] {
        auto tab = active_tab();
        return tab && tab->url == picked && !tab->loading && tab->title == "Pick B";
    })) << "the row picked never loaded";

    struct Look {
        const char* when;
        std::function<bool()> before;
    };
    const std::vector<Look> looks {
        { "after the pick", [] { return true; } },
        { "on the other tab", [&] { return press_keys({ "Control_L+Tab" }); } },
    };
    for (const auto& look : looks) {
        SCOPED_TRACE(look.when);
        ASSERT_TRUE(look.before());
        EXPECT_TRUE(eventually([] { return !popup_up(); })) << "the list is still up";
        // The first row lies partly over the toolbar; the others over the page.
        for (std::size_t i = 1; i < rows.size(); ++i) {
            const auto [x, y] = rows[i];
            EXPECT_TRUE(eventually([&] { return near(colour_at(x, y), kPageGreen); }))
                << "the list is still drawn at " << x << "," << y << ": " << describe(colour_at(x, y));
        }
        auto tab = active_tab();
        ASSERT_TRUE(tab);
        EXPECT_TRUE(eventually([&] { return address_text() == js_string(tab->url); }))
            << "the field shows " << address_text() << ", not " << tab->url;
    }
    // A press where the row was goes to the page.
    const auto shown = active_tab();
    ASSERT_TRUE(move_pointer_to(rows[1].first + 20, rows[1].second + 10));
    ASSERT_TRUE(click_pointer(1));
    wait_handled();
    EXPECT_EQ(s_server->requests_for("/pick-b").size(), picks + 1);
    EXPECT_EQ(active_tab()->id, shown->id);
    EXPECT_EQ(active_tab()->url, shown->url);
}

TEST_F(OverPagesEndToEnd, TextMatchingNothingShowsNoListAndLeavesThePageVisible)
{
    open_page("/site", "Green");
    auto field = boxes_in("main", ".address-input");
    ASSERT_FALSE(field.empty());
    const auto at = origin();
    const int probe_x = int(at.x + field[0].x + 40);
    const int probe_y = int(at.y + field[0].y + field[0].height + 5 + 70);
    ASSERT_TRUE(click_address_field());
    ASSERT_TRUE(type_text("qqqxqqq"));
    ASSERT_TRUE(eventually([] { return address_text() == "\"qqqxqqq\""; })) << address_text();
    wait_handled();
    EXPECT_FALSE(popup_up());
    EXPECT_TRUE(near(colour_at(probe_x, probe_y), kPageGreen)) << describe(colour_at(probe_x, probe_y));
    ASSERT_TRUE(press_keys({ "Escape" }));
}

// Pixels of `box` on the screen that differ from `before` (a caret may blink in between);
// `where`, when given, says where they lie and what they were and are.
// `skip`, in screen coordinates, is left out of the comparison.
int pixels_changed(const ScreenRect& box, const std::vector<unsigned>& before, std::string* where = nullptr,
                   const std::optional<ScreenBox>& skip = std::nullopt)
{
    const auto now = screen_pixels(box.x, box.y, box.width, box.height);
    if (now.size() != before.size())
        return box.width * box.height;
    int changed = 0;
    int left = box.width, top = box.height, right = -1, bottom = -1;
    std::string first;
    for (size_t i = 0; i < now.size(); ++i) {
        const Colour a { int(now[i] >> 16), int((now[i] >> 8) & 0xff), int(now[i] & 0xff) };
        const Colour b { int(before[i] >> 16), int((before[i] >> 8) & 0xff), int(before[i] & 0xff) };
        if (near(a, b))
            continue;
        const int x = int(i % size_t(box.width)), y = int(i / size_t(box.width));
        if (skip && box.x + x >= skip->left && box.x + x < skip->left + skip->width && box.y + y >= skip->top
            && box.y + y < skip->top + skip->height)
            continue;
        ++changed;
        left = std::min(left, x), top = std::min(top, y), right = std::max(right, x), bottom = std::max(bottom, y);
        if (first.empty())
            first = " (first at " + std::to_string(x) + "," + std::to_string(y) + ": was " + describe(b) + ", now "
                + describe(a) + ")";
    }
    if (where && changed > 0)
        *where = "from " + std::to_string(left) + "," + std::to_string(top) + " to " + std::to_string(right) + ","
            + std::to_string(bottom) + " of the area" + first;
    return changed;
}

// Without a compositing manager (Xvfb has none), whatever lay over the window leaves damage
// that the window must paint again: the website and the interface come back as they were.
TEST_F(OverPagesEndToEnd, WhatLayOverTheWindowLeavesNoBlankPatchWhenItGoes)
{
    ASSERT_FALSE(gdk_screen_is_composited(gdk_screen_get_default())) << "these cases need a screen without one";
    open_page("/site", "Green");
    const auto at = origin();
    // Some of the toolbar and the sidebar, some of the website.
    const ScreenRect area { int(at.x) + 120, int(at.y) + 20, 500, 300 };
    const int page_x = area.x + 400, page_y = area.y + 250;
    ASSERT_TRUE(eventually([&] { return near(colour_at(page_x, page_y), kPageGreen); }))
        << "the website is not where the test looks: " << describe(colour_at(page_x, page_y));
    ASSERT_TRUE(click_address_field());
    ASSERT_TRUE(press_keys({ "Escape" }));
    move_pointer_to(int(at.x) + 900, int(at.y) + 500);
    // The field's focus drawn: its border shows on screen in the colour its style now gives it.
    // Two equal looks alone can both come before the interface's next frame.
    const auto form = screen_box(".address-form");
    ASSERT_TRUE(form.has_value());
    ASSERT_TRUE(eventually([&] {
        const auto style = answer("(() => { const m = getComputedStyle(document.querySelector('.address-form'))"
                                  ".borderTopColor.match(/\\d+/g); return m ? m.slice(0, 3).join(' ') : ''; })()");
        Colour border {};
        if (std::sscanf(style.c_str(), "\"%d %d %d\"", &border[0], &border[1], &border[2]) != 3)
            return false;
        return near(colour_at(form->centre_x(), form->top), border, 12);
    })) << "the address field's border never showed its colour: "
        << describe(colour_at(form->centre_x(), form->top));
    // The pointer's hover drawn away: two looks in a row see the same.
    auto before = screen_pixels(area.x, area.y, area.width, area.height);
    ASSERT_TRUE(eventually([&] {
        auto next = screen_pixels(area.x, area.y, area.width, area.height);
        const bool same = next == before;
        before = std::move(next);
        return same;
    })) << "the area never stopped changing";
    ASSERT_FALSE(before.empty());

    struct Case {
        const char* name;
        std::function<bool()> cover; // shows something over `area`; true once it shows
        std::function<bool()> uncover;
    };
    Display* display = gdk_x11_get_default_xdisplay();
    Window other = 0;
    const std::vector<Case> cases {
        { "another X window",
          [&] {
              XSetWindowAttributes attributes {};
              attributes.override_redirect = True;
              attributes.background_pixel = 0x0000ff;
              other = XCreateWindow(display, DefaultRootWindow(display), area.x - 20, area.y - 20, area.width + 40,
                                    area.height + 40, 0, CopyFromParent, InputOutput, CopyFromParent,
                                    CWOverrideRedirect | CWBackPixel, &attributes);
              XMapRaised(display, other);
              XFlush(display);
              return eventually([&] { return near(colour_at(page_x, page_y), { 0, 0, 255 }); });
          },
          [&] {
              XDestroyWindow(display, other);
              XFlush(display);
              return true;
          } },
        { "the menu bar's History menu",
          [&] {
              auto item = menubar_item("History");
              if (!item || !move_pointer_to(item->first, item->second) || !quick_click_pointer(1))
                  return false;
              return eventually([] { return menu_on_screen("Show All History").has_value(); });
          },
          [&] {
              if (!press_keys({ "Escape" }))
                  return false;
              move_pointer_to(int(at.x) + 900, int(at.y) + 500);
              return eventually([] { return !any_menu_shown(); });
          } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.cover()) << "it never showed";
        ASSERT_TRUE(c.uncover());
        int changed = 0;
        std::string where;
        // The address field's selection is drawn in one colour while the window is active and in
        // another while not, and a window passing over ours may change which as X sees it: the
        // field is left out, the rest must come back as it was.
        EXPECT_TRUE(eventually([&] { return (changed = pixels_changed(area, before, &where, form)) <= 40; }))
            << changed << " pixels stayed blank, " << where << "; the website's now "
            << describe(colour_at(page_x, page_y))
            << "; the window holds the keyboard: " << answer("String(document.hasFocus())")
            << ", the field: " << answer("document.activeElement?.className ?? ''");
    }
}

} // namespace
