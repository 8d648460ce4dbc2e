// The status toast over a website, under Xvfb with real key presses and pointer presses
// (XTest), checked by the pixels on the screen: a refused address typed into the address field
// shows the core's sentence in the bottom right corner of the page slot, above the page, in
// each tab position and in both themes; clicks and typing go through it to the page; sending
// an address takes it away.

#include "e2e_harness.h"
#include "platform/gtk/gtk_internal.h"
#include "platform/registry.h"
#include "screen_probe.h"
#include "support/page_views.h"
#include "x_input.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

using namespace zuvo;
using namespace zuvo::e2e;

namespace {

// Must match the rgb(0,160,0) that field_page() styles, since the pixel checks take this colour to
// mean the page is uncovered.
constexpr Colour kPageGreen { 0, 160, 0 };
// The two surfaces are the toast's background in the light and dark theme. Each Case names the one
// its theme should show.
constexpr Colour kLightSurface { 255, 255, 255 };
constexpr Colour kDarkSurface { 27, 27, 27 };
// Compared as a whole with the toast's text and searched for in the start page, so a change to the
// core's wording has to be made here too.
constexpr const char* kRefusal = "Only HTTP(S) URLs without embedded credentials are allowed";

// Shared by the suite's cases: created before the browser starts and deleted after it has shut
// down.
zuvo::testing::HttpServer* s_server = nullptr;

// Red sits in bits 16 to 23, green in 8 to 15 and blue in 0 to 7; higher bits are dropped. For
// example 0x00a000 gives { 0, 160, 0 }.
Colour colour_of(unsigned pixel)
{
    return { int((pixel >> 16) & 0xff), int((pixel >> 8) & 0xff), int(pixel & 0xff) };
}

std::string describe(const Colour& c)
{
    return "rgb(" + std::to_string(c[0]) + "," + std::to_string(c[1]) + "," + std::to_string(c[2]) + ")";
}

// A green page filled by a text area, so anything drawn over it shows and a click anywhere
// lands in the page's field.
zuvo::testing::HttpResponse field_page()
{
    // The text has the same colour as its background, so letters typed into the field leave the
    // sampled pixels green and cannot pass for a toast.
    return { 200,
             "text/html; charset=utf-8",
             {},
             "<!doctype html><title>Green</title><style>html,body{margin:0;height:100%}"
             "textarea{position:fixed;inset:0;width:100%;height:100%;border:0;outline:0;margin:0;"
             "background:rgb(0,160,0);color:rgb(0,160,0);resize:none}</style><textarea id=field></textarea>" };
}

// Holds either kind of coordinates: box_of() fills it relative to the interface's viewport,
// toast_on_screen() and placed_slot() relative to the screen. Convert before comparing the two.
struct Box {
    double x = 0, y = 0, width = 0, height = 0;
};

// The toast as the window shows it: its screen rectangle, none while it is not on screen.
std::optional<Box> toast_on_screen()
{
    GtkWidget* toast = mapped_widget_of_type("ZuvoStatusToast");
    if (!toast)
        return std::nullopt;
    // The toast's place is found in two parts: its offset inside the toplevel, then the toplevel
    // window's origin on the screen. An origin of (100, 50) and an offset of (700, 500) give (800,
    // 550).
    GtkWidget* top = gtk_widget_get_toplevel(toast);
    int wx = 0, wy = 0, ox = 0, oy = 0;
    if (!gtk_widget_translate_coordinates(toast, top, 0, 0, &wx, &wy))
        return std::nullopt;
    gdk_window_get_origin(gtk_widget_get_window(top), &ox, &oy);
    return Box { double(ox + wx), double(oy + wy), double(gtk_widget_get_allocated_width(toast)),
                 double(gtk_widget_get_allocated_height(toast)) };
}

// The position and theme are the very strings stored in localStorage and read back from the
// document's data attributes; the surface is the colour the toast should then have.
struct Case {
    const char* position;
    const char* theme;
    Colour surface;
};

class StatusToastEndToEnd : public BrowserHarness {
protected:
    static void SetUpTestSuite()
    {
        make_dirs("zuvo-status-toast-e2e");
        // Has to come before the launch, so that a database path inherited from the calling shell
        // does not reach the browser under test.
        unsetenv("ZUVO_DATABASE_PATH");
        s_server = new zuvo::testing::HttpServer;
        s_server->route("/site", field_page());
        launch_browser({ "zuvo" });
        // A failed ASSERT inside a helper returns from that helper alone, so the caller has to ask
        // before it goes on. The tests below do the same after arrange().
        if (HasFatalFailure())
            return;
        // Answers arrive as JSON text: String(...) makes the result a string, hence the quotes
        // inside the expected value.
        ASSERT_TRUE(script_answers("String(!!document.querySelector('.address-input'))", "\"true\""))
            << "the interface never showed its address field";
    }

    static void TearDownTestSuite()
    {
        // The platform may not exist if the launch failed. The browser goes first, so that the
        // server is still there for as long as a page can ask it for something.
        if (s_platform)
            shut_down_browser();
        delete s_server;
        s_server = nullptr;
    }

    static std::string answer(const std::string& script)
    {
        // A string result keeps its JSON quotes, so a bare ? cannot equal a js_string() value.
        // Inside eventually() a failed script therefore counts as not there yet.
        auto result = eval(script);
        return result.ok() ? result.value() : "?";
    }

    static std::optional<Box> box_of(const std::string& selector)
    {
        // The four numbers come back as one quoted string such as "10,20,300,40"; a selector that
        // matches nothing gives an empty one.
        const auto text = answer("(() => { const e = document.querySelector(" + js_string(selector)
                                 + "); if (!e) return ''; const r = e.getBoundingClientRect();"
                                   " return [r.left, r.top, r.width, r.height].join(); })()");
        Box box;
        char comma;
        // Takes off the JSON quotes. The one-character ? of a failed script is left as it is and
        // then fails to parse as a number.
        std::stringstream in(text.size() >= 2 ? text.substr(1, text.size() - 2) : text);
        // An element without width, as one that is not displayed has, counts as absent, so callers
        // do not aim at a point that shows nothing.
        if (!(in >> box.x >> comma >> box.y >> comma >> box.width >> comma >> box.height) || box.width <= 0)
            return std::nullopt;
        return box;
    }

    // The value still carries its JSON quotes, so compare it with js_string(). A missing field
    // reads the same as an empty one.
    static std::string address_text() { return answer("document.querySelector('.address-input')?.value ?? ''"); }

    static std::string page_text()
    {
        auto tab = active_tab();
        if (!tab)
            return "?";
        // A tab's web view goes by the name "page-" and the tab's id, so this script runs in the
        // website and not in the interface's document.
        auto text = zuvo::testing::eval_in_page(*s_platform, "page-" + tab->id,
                                                "document.getElementById('field')?.value ?? ''", kLimit);
        return text.ok() ? text.value() : "?";
    }

    // The page's view holds the window's keyboard and its field the caret.
    static bool page_has_keyboard()
    {
        auto tab = active_tab();
        if (!tab)
            return false;
        // Both halves are needed: activeElement can stay on the field while the keyboard is
        // elsewhere, and hasFocus() alone does not say which element has it. The result is a
        // boolean, so it is compared without quotes.
        auto focused = zuvo::testing::eval_in_page(
            *s_platform, "page-" + tab->id, "document.hasFocus() && document.activeElement?.id === 'field'", kLimit);
        return focused.ok() && focused.value() == "true";
    }

    static void click_at(int x, int y)
    {
        // If the pointer cannot be moved, this returns before the press, so no click lands
        // wherever the pointer was left.
        ASSERT_TRUE(move_pointer_to(x, y));
        ASSERT_TRUE(click_pointer(1));
    }

    // Clicks into the address field and selects its text, as a user replaces an address.
    static void click_address_field()
    {
        auto field = box_of(".address-input");
        auto geometry = s_platform->window_geometry("main");
        ASSERT_TRUE(field && geometry.ok());
        // The field's box is relative to the window's content, so the window's inner position is
        // added before aiming at the middle. With the window at x 100, the field at 12 and a width
        // of 200, the click goes to x 212.
        click_at(int(geometry->inner_position.x + field->x + field->width / 2),
                 int(geometry->inner_position.y + field->y + field->height / 2));
        // Focus has to be in the field before Control+A is pressed, or the keys would go to
        // whatever held the keyboard, such as the page's text area.
        ASSERT_TRUE(script_answers("document.activeElement?.classList.contains('address-input') ?? false", "true"));
        wait_handled();
        ASSERT_TRUE(press_keys({ "Control_L+a" }));
    }

    static void type_address(const std::string& text)
    {
        // Leaves the old address selected, so the typed text replaces it instead of being added to
        // it.
        click_address_field();
        ASSERT_TRUE(type_text(text));
        // Return waits until the field holds the whole text; pressed earlier, it could send only
        // part of the address.
        ASSERT_TRUE(eventually([&] { return address_text() == js_string(text); })) << address_text();
        ASSERT_TRUE(press_keys({ "Return" }));
    }

    // The window in this tab position and theme, as the preferences leave it after a restart
    // of the interface; the page is kept.
    static void arrange(const Case& c)
    {
        // The mark lives on the current window object and is lost with the reload, while the
        // localStorage values survive it. That tells the new document from the old one.
        ASSERT_TRUE(eval("window.__earlierDocument = true; localStorage.setItem('browser.tabPosition', "
                         + js_string(c.position) + "); localStorage.setItem('browser.theme', " + js_string(c.theme)
                         + "); location.reload(); true")
                        .ok());
        // The attributes alone could be the old document's if the settings did not change, so the
        // mark must be gone too. The address field showing the tab's URL means the interface has
        // taken in the core's state again. The tab is tested before its URL is read.
        ASSERT_TRUE(eventually([&] {
            auto tab = active_tab();
            return answer("String(window.__earlierDocument === undefined)") == "\"true\""
                && answer("document.querySelector('.browser-shell')?.dataset.tabPosition ?? ''")
                == js_string(c.position)
                && answer("document.documentElement.dataset.theme ?? ''") == js_string(c.theme) && tab
                && address_text() == js_string(tab->url);
        })) << c.position
            << " " << c.theme;
    }

    // The page slot on screen, once the page view lies on it.
    static std::optional<Box> placed_slot()
    {
        std::optional<Box> slot;
        // The native view and the slot in the document are laid out separately, so both are read
        // again on each try until their edges agree to within a pixel.
        const bool placed = eventually([&] {
            auto tab = active_tab();
            auto box = box_of(".webview-slot");
            // Without an active tab this stands in as a failed result, so the check below covers
            // both cases.
            auto view = tab ? s_platform->view_bounds("page-" + tab->id) : Result<platform::Rect>(Error { "" });
            if (!box || !view.ok())
                return false;
            slot = box;
            return std::abs(view->x - box->x) < 1 && std::abs(view->y - box->y) < 1
                && std::abs(view->width - box->width) < 1 && std::abs(view->height - box->height) < 1;
        });
        auto geometry = s_platform->window_geometry("main");
        if (!placed || !geometry.ok())
            return std::nullopt;
        // The comparison above is in window coordinates; only the returned box is moved to screen
        // coordinates, where pixels are read and clicks are made.
        slot->x += geometry->inner_position.x;
        slot->y += geometry->inner_position.y;
        return slot;
    }
};

TEST_F(StatusToastEndToEnd, ARefusedAddressShowsOverTheWebsiteInEveryLayoutAndTheme)
{
    // Four positions by two themes, each pair once. Neighbouring cases differ in position, so each
    // arrange() has to move the slot.
    const Case cases[] = {
        { "left", "light", kLightSurface }, { "right", "dark", kDarkSurface },    { "top", "light", kLightSurface },
        { "bottom", "dark", kDarkSurface }, { "left", "dark", kDarkSurface },     { "right", "light", kLightSurface },
        { "top", "dark", kDarkSurface },    { "bottom", "light", kLightSurface },
    };
    const std::string site = s_server->url("/site");
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.position) + " " + c.theme);
        arrange(c);
        if (HasFatalFailure())
            return;
        // The page outlives the interface's reload, so the address is typed only when the tab is
        // not on the site already.
        if (!active_tab() || active_tab()->url != site) {
            type_address(site);
            ASSERT_TRUE(eventually([&] {
                auto tab = active_tab();
                return tab && tab->url == site && !tab->loading;
            }));
        }
        const auto slot = placed_slot();
        ASSERT_TRUE(slot) << "the page view does not lie on the slot";
        // Just inside the toast's bottom right corner, and in the margin beside it.
        const int inside_x = int(slot->x + slot->width - 18 - 8), inside_y = int(slot->y + slot->height - 15 - 5);
        // Halfway into the 18 pixel margin. For a slot whose right edge is at 1000, the toast
        // should end at 982, inside_x is 974 and this is 991.
        const int beside_x = int(slot->x + slot->width - 9);
        // Sets the baseline: only once this pixel has been green does its later change to the
        // surface colour show that something came over the page.
        ASSERT_TRUE(eventually([&] { return near(colour_at(inside_x, inside_y), kPageGreen); }))
            << "the website does not fill the slot's corner: " << describe(colour_at(inside_x, inside_y));
        EXPECT_FALSE(toast_on_screen()) << "a toast before anything was said";

        type_address("about:blank");
        // This reads the sentence in the interface's own document; the pixel check after it shows
        // that it is also drawn above the website's view.
        ASSERT_TRUE(eventually(
            [] { return script_answers("document.querySelector('.toast')?.textContent ?? ''", js_string(kRefusal)); }));
        ASSERT_TRUE(eventually([&] { return near(colour_at(inside_x, inside_y), c.surface); }))
            << "the toast is not over the page: " << describe(colour_at(inside_x, inside_y));
        EXPECT_TRUE(near(colour_at(beside_x, inside_y), kPageGreen))
            << "the toast is not in the slot's corner: " << describe(colour_at(beside_x, inside_y));

        // The sentence is drawn in it: pixels of the text's colour across its middle.
        auto toast = toast_on_screen();
        ASSERT_TRUE(toast);
        // The toast keeps 18 pixels from the slot's right edge and 15 from its bottom; 1.5 leaves
        // room for fractions in the slot's box.
        EXPECT_NEAR(toast->x + toast->width, slot->x + slot->width - 18, 1.5);
        EXPECT_NEAR(toast->y + toast->height, slot->y + slot->height - 15, 1.5);
        // At most 60 percent of the slot's width, plus one pixel for rounding: 481 in a slot 800
        // wide.
        EXPECT_LE(toast->width, slot->width * 0.6 + 1);
        // A strip one pixel high at half the toast's height, starting and ending two pixels in to
        // leave out its side edges.
        const auto pixels
            = screen_pixels(int(toast->x) + 2, int(toast->y + toast->height / 2), int(toast->width) - 4, 1);
        // Counts the pixels that are near neither the surface nor the page's green, so page
        // showing through is not taken for text.
        int ink = 0;
        for (unsigned pixel : pixels)
            ink += near(colour_of(pixel), c.surface, 40) || near(colour_of(pixel), kPageGreen, 40) ? 0 : 1;
        EXPECT_GE(ink, 10) << "no text in the toast";

        // A click on the toast reaches the page below it, and typing goes to the page's field.
        const std::string before = page_text();
        // This is 46 pixels from the slot's right edge, so 28 inside the toast's.
        click_at(inside_x - 20, inside_y);
        ASSERT_TRUE(eventually([] { return page_has_keyboard(); }, "the page's field to hold the keyboard"));
        ASSERT_TRUE(type_text("zq"));
        // The earlier text is a JSON string, so its quotes are cut off before the new letters are
        // added and put back by js_string(): "ab" becomes "abzq".
        EXPECT_TRUE(eventually([&] { return page_text() == js_string(before.substr(1, before.size() - 2) + "zq"); }))
            << page_text();
        EXPECT_TRUE(near(colour_at(inside_x, inside_y), c.surface)) << "the click took the toast away";

        // Sending an address clears the line, and the toast goes.
        type_address(site);
        ASSERT_TRUE(eventually([&] { return near(colour_at(inside_x, inside_y), kPageGreen); }))
            << "the toast stayed after an address was sent: " << describe(colour_at(inside_x, inside_y));
        // Green at one point could also mean a toast that shrank or moved, so the widget itself
        // must be off the screen as well.
        EXPECT_TRUE(eventually([] { return !toast_on_screen(); }));
        ASSERT_TRUE(eventually([&] {
            auto tab = active_tab();
            return tab && tab->url == site && !tab->loading;
        }));
    }
}

// What once stopped the toast for the rest of the session: each is done with real input, then
// a refused address must show the toast over the website again, and sending one take it away.
TEST_F(StatusToastEndToEnd, TheToastStillShowsAfterThePopoversAndLayoutChanges)
{
    arrange({ "left", "light", kLightSurface });
    if (HasFatalFailure())
        return;
    const std::string site = s_server->url("/site");
    // Returns the outcome instead of asserting it, so that the caller's ASSERT_TRUE can end the
    // test.
    const auto open_site = [&] {
        type_address(site);
        return eventually([&] {
            auto tab = active_tab();
            return tab && tab->url == site && !tab->loading;
        });
    };
    // The action returns nothing because the ASSERT macros need a void function; the loop asks
    // HasFatalFailure() after running it.
    struct Step {
        const char* name;
        std::function<void()> act;
    };
    // Opened and closed again it still shows its rows.
    const auto downloads_popover = [] {
        auto button = screen_point_of(".downloads-trigger");
        ASSERT_TRUE(button);
        click_at(button->first, button->second);
        ASSERT_TRUE(eventually([] { return s_platform->is_popover_shown("downloads-main"); }));
        // The popover is a native widget, so its rows are read through the GTK platform and not by
        // a script. The cast throws if another platform is running.
        const auto texts = dynamic_cast<platform::GtkPlatform&>(*s_platform).popover_texts("downloads-main");
        EXPECT_NE(std::find(texts.begin(), texts.end(), "No recent downloads"), texts.end());
        ASSERT_TRUE(press_keys({ "Escape" }));
        // Waits for it to close, so that the next click and keys are meant for the main window
        // again.
        ASSERT_TRUE(eventually([] { return !s_platform->is_popover_shown("downloads-main"); }));
    };
    // The first step does nothing and shows that the toast works before the others are tried. The
    // popover comes twice to cover opening it again after it was closed.
    const std::vector<Step> steps {
        { "nothing yet", [] {} },
        { "the downloads popover", downloads_popover },
        { "the downloads popover again", downloads_popover },
        { "a tab position change",
          [] {
              arrange({ "top", "light", kLightSurface });
          } },
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        step.act();
        if (HasFatalFailure())
            return;
        if (!active_tab() || active_tab()->url != site) {
            ASSERT_TRUE(open_site());
        }
        // Measured in each round, because the tab position change moves the slot and with it the
        // corner to look at.
        const auto slot = placed_slot();
        ASSERT_TRUE(slot) << "the page view does not lie on the slot";
        const int inside_x = int(slot->x + slot->width - 18 - 8), inside_y = int(slot->y + slot->height - 15 - 5);
        ASSERT_TRUE(eventually([&] { return near(colour_at(inside_x, inside_y), kPageGreen); }))
            << "the website does not fill the slot's corner: " << describe(colour_at(inside_x, inside_y));
        type_address("about:blank");
        EXPECT_TRUE(eventually([&] { return near(colour_at(inside_x, inside_y), kLightSurface); }))
            << "no toast over the page: " << describe(colour_at(inside_x, inside_y));
        // Loads the site again and clears the sentence, so the next step starts without a toast.
        ASSERT_TRUE(open_site());
        EXPECT_TRUE(eventually([&] { return near(colour_at(inside_x, inside_y), kPageGreen); }))
            << "the toast stayed: " << describe(colour_at(inside_x, inside_y));
    }
}

// A new tab starts afresh: one opened with Ctrl+T does not greet with the last sentence on its
// start page, and the website clicked back to shows no toast.
TEST_F(StatusToastEndToEnd, ANewTabAndASwitchBackLeaveTheOldSentenceBehind)
{
    for (const Case& c : { Case { "left", "light", kLightSurface }, Case { "top", "dark", kDarkSurface } }) {
        SCOPED_TRACE(std::string(c.position) + " " + c.theme);
        arrange(c);
        if (HasFatalFailure())
            return;
        const std::string site = s_server->url("/site");
        if (!active_tab() || active_tab()->url != site) {
            type_address(site);
            ASSERT_TRUE(eventually([&] {
                auto tab = active_tab();
                return tab && tab->url == site && !tab->loading;
            }));
        }
        // Kept because the new tab becomes the active one; the id finds the website's row in the
        // list later.
        const auto site_tab = active_tab()->id;
        const auto slot = placed_slot();
        ASSERT_TRUE(slot) << "the page view does not lie on the slot";
        const int inside_x = int(slot->x + slot->width - 18 - 8), inside_y = int(slot->y + slot->height - 15 - 5);
        type_address("about:blank");
        ASSERT_TRUE(eventually([&] { return near(colour_at(inside_x, inside_y), c.surface); }))
            << "no toast over the page: " << describe(colour_at(inside_x, inside_y));

        // The count is compared with what was there before, as the tab from the previous round is
        // still open.
        const auto before = tab_ids_of("main").size();
        ASSERT_TRUE(press_keys({ "Control_L+t" }));
        ASSERT_TRUE(eventually([&] { return tab_ids_of("main").size() == before + 1; })) << "Ctrl+T opened no tab";
        ASSERT_TRUE(script_answers("String(!!document.querySelector('.start-page'))", "\"true\""));
        wait_handled();
        // The sentence could appear as text in the start page with no toast widget on screen, so
        // both are checked.
        EXPECT_EQ(answer("document.querySelector('.start-page')?.textContent.includes(" + js_string(kRefusal) + ")"),
                  "false")
            << "the new tab greets with the old sentence";
        EXPECT_FALSE(toast_on_screen());

        const auto row = screen_point_of("[data-tab-id=\"" + site_tab + "\"] .tab-title");
        ASSERT_TRUE(row) << "the website's tab is not in the list";
        click_at(row->first, row->second);
        ASSERT_TRUE(eventually([&] { return active_tab() && active_tab()->id == site_tab; }))
            << "a click on its tab did not go back to the website";
        // The website's view has to lie on the slot again before its corner is sampled. The point
        // measured earlier still holds, since the layout has not changed in between.
        ASSERT_TRUE(placed_slot());
        wait_handled();
        EXPECT_TRUE(eventually([&] { return near(colour_at(inside_x, inside_y), kPageGreen); }))
            << "the old sentence shows over the website again: " << describe(colour_at(inside_x, inside_y));
        EXPECT_FALSE(toast_on_screen());
    }
}

} // namespace
