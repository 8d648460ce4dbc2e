// What the interface shows over a website, under Xvfb with real key presses and pointer
// moves (XTest), checked by the pixels on the screen: the address suggestions over the page
// view, the row shown selected being the one Enter opens, and the typing staying in the
// address field while the list shows.

#include "e2e_harness.h"
#include "platform/registry.h"
#include "screen_probe.h"
#include "shown_menu.h"
#include "x_input.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <gdk/gdkx.h>
#include <gtest/gtest.h>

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
    ASSERT_TRUE(eventually([] { return s_platform->has_view("address-suggestions-main"); })) << "no suggestions popup";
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
    ASSERT_TRUE(eventually([] { return !s_platform->has_view("address-suggestions-main"); }))
        << "the popup stayed after the choice";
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
    EXPECT_FALSE(s_platform->has_view("address-suggestions-main"));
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
