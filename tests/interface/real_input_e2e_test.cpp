// The tab sidebar's menu and the window's keys on the real browser under Xvfb, driven as a
// user drives them: the pointer and the keys are real X input (XTest), and what counts is
// what reaches the core (the tabs it holds) and what the interface then shows.

#include "e2e_harness.h"
#include "platform/registry.h"
#include "shown_menu.h"
#include "x_input.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

using namespace zuvo;
using namespace zuvo::e2e;

namespace {

class RealInputEndToEnd : public BrowserHarness {
protected:
    static void SetUpTestSuite()
    {
        make_dirs("zuvo-real-input-e2e");
        unsetenv("ZUVO_DATABASE_PATH");
        launch_showing_tabs({ "zuvo" });
    }

    static void TearDownTestSuite() { shut_down_browser(); }

    static std::vector<std::string> main_tab_ids() { return tab_ids_of("main"); }

    // The centre of the first element matching `selector`, in screen coordinates.
    static std::optional<std::pair<int, int>> centre_of(const std::string& selector)
    {
        auto geometry = s_platform->window_geometry("main");
        if (!geometry.ok())
            return std::nullopt;
        auto answer = eval("(() => { const r = document.querySelector(" + js_string(selector)
                           + ")?.getBoundingClientRect(); return r ? `${Math.round(r.left + r.width / 2)},"
                             "${Math.round(r.top + r.height / 2)}` : ''; })()");
        if (!answer.ok() || answer.value().size() < 3)
            return std::nullopt;
        const auto text = answer.value().substr(1, answer.value().size() - 2);
        const auto comma = text.find(',');
        if (comma == std::string::npos)
            return std::nullopt;
        return std::make_pair(static_cast<int>(geometry->inner_position.x) + std::stoi(text.substr(0, comma)),
                              static_cast<int>(geometry->inner_position.y) + std::stoi(text.substr(comma + 1)));
    }

    static bool press_on(const std::string& selector, unsigned button)
    {
        auto point = centre_of(selector);
        return point && move_pointer_to(point->first, point->second) && click_pointer(button);
    }

    static std::string answer(const std::string& script)
    {
        auto result = eval(script);
        return result.ok() ? result.value() : "?";
    }

    // The tab's menu, as the desktop shows it.
    static bool menu_open() { return menu_item_on_screen("Close tab").has_value(); }

    static bool item_selected(const std::string& label)
    {
        auto item = menu_item_on_screen(label);
        return item && item->selected;
    }

    static std::string row(const std::string& id) { return ".tab-row[data-tab-id=\"" + id + "\"]"; }
};

TEST_F(RealInputEndToEnd, RightClickThenPointerPinsTheTab)
{
    open_tabs(2);
    ASSERT_FALSE(HasFatalFailure());
    const auto first = main_tab_ids().front();

    // The right button goes down on the row: the desktop's menu opens at the pointer. The
    // button comes up where it went down: that chooses nothing, and the menu stays.
    auto point = centre_of(row(first));
    ASSERT_TRUE(point);
    ASSERT_TRUE(move_pointer_to(point->first, point->second));
    ASSERT_TRUE(set_button(3, true));
    ASSERT_TRUE(eventually(menu_open)) << "a right-click on the row opened no menu";
    auto menu = menu_on_screen("Rename");
    ASSERT_TRUE(menu);
    EXPECT_LE(std::abs(menu->x - point->first), 2) << "the menu is not at the pointer";
    EXPECT_LE(std::abs(menu->y - point->second), 2) << "the menu is not at the pointer";
    ASSERT_TRUE(set_button(3, false));
    wait_handled();
    EXPECT_TRUE(menu_open());
    EXPECT_EQ(answer("String(!!document.querySelector('.tab-rename-field'))"), "\"false\"");
    EXPECT_EQ(main_tab_ids().size(), 2u);

    // The pointer goes onto "Pin" and clicks: the tab is pinned, once, and the menu is gone.
    auto pin = menu_item_on_screen("Pin");
    ASSERT_TRUE(pin && pin->sensitive);
    ASSERT_TRUE(move_pointer_to(pin->x, pin->y));
    ASSERT_TRUE(click_pointer(1));
    ASSERT_TRUE(script_answers("document.querySelector('.pinned-tab')?.dataset.tabId ?? ''", js_string(first)));
    EXPECT_TRUE(eventually([] { return !menu_open(); }));
    EXPECT_EQ(answer("String(document.querySelectorAll('.pinned-tab').length)"), "\"1\"");
}

TEST_F(RealInputEndToEnd, KeyboardOpensWalksAndClosesTheTabThroughTheCore)
{
    open_tabs(3);
    ASSERT_FALSE(HasFatalFailure());
    const auto ids = main_tab_ids();
    const auto target = ids.back();

    // A real press on the row gives the interface the keyboard and the row the focus.
    ASSERT_TRUE(press_on(row(target) + " .tab-title", 1));
    ASSERT_TRUE(script_answers("document.activeElement?.dataset.tabId ?? ''", js_string(target)));

    // Shift+F10 opens the menu below the row, its first item selected.
    ASSERT_TRUE(press_keys({ "Shift_L+F10" }));
    ASSERT_TRUE(eventually(menu_open)) << "Shift+F10 on the row opened no menu";
    ASSERT_TRUE(eventually([] { return item_selected("Rename"); }));
    auto below = screen_point_of(row(target), 0, 1);
    auto menu = menu_on_screen("Rename");
    ASSERT_TRUE(below && menu);
    EXPECT_LE(std::abs(menu->x - (below->first + 12)), 2);
    EXPECT_LE(std::abs(menu->y - below->second), 2);
    // Escape closes it and runs nothing; the focus is back on the row the menu belonged to.
    ASSERT_TRUE(press_keys({ "Escape" }));
    ASSERT_TRUE(eventually([] { return !menu_open(); }));
    ASSERT_TRUE(script_answers("document.activeElement?.dataset.tabId ?? ''", js_string(target)));
    EXPECT_EQ(main_tab_ids(), ids);
    EXPECT_EQ(answer("String(!!document.querySelector('.tab-rename-field'))"), "\"false\"");

    ASSERT_TRUE(press_keys({ "Shift_L+F10" }));
    ASSERT_TRUE(eventually(menu_open));
    ASSERT_TRUE(eventually([] { return item_selected("Rename"); }));
    // Up wraps from the first item to the last, "Close tab"; Return chooses it.
    ASSERT_TRUE(press_keys({ "Up" }));
    ASSERT_TRUE(eventually([] { return item_selected("Close tab"); }));
    ASSERT_TRUE(press_keys({ "Return" }));
    ASSERT_TRUE(eventually([&] { return main_tab_ids().size() == ids.size() - 1; }));
    const auto left = main_tab_ids();
    EXPECT_EQ(std::find(left.begin(), left.end(), target), left.end());
    EXPECT_FALSE(menu_open());
    // Closed once: the other two tabs stay.
    wait_handled();
    EXPECT_EQ(main_tab_ids().size(), ids.size() - 1);
}

TEST_F(RealInputEndToEnd, WindowKeysOpenCloseAndReopenTabsAndFocusTheAddressField)
{
    const auto before = main_tab_ids();
    ASSERT_FALSE(before.empty());
    // A press on the page slot's start page gives the interface the keyboard, away from the field.
    ASSERT_TRUE(press_on(".start-page h1", 1));
    ASSERT_TRUE(script_answers("document.activeElement?.classList.contains('address-input') ?? false", "false"));

    ASSERT_TRUE(press_keys({ "Control_L+t" }));
    ASSERT_TRUE(eventually([&] { return main_tab_ids().size() == before.size() + 1; })) << "Ctrl+T opened no tab";
    const auto created = main_tab_ids().back();
    ASSERT_TRUE(active_tab() && active_tab()->id == created);
    // The new tab's address field takes what is typed next.
    ASSERT_TRUE(script_answers("document.activeElement?.classList.contains('address-input') ?? false", "true"));

    ASSERT_TRUE(press_on(".start-page h1", 1));
    ASSERT_TRUE(press_keys({ "Control_L+l" }));
    ASSERT_TRUE(script_answers("document.activeElement?.classList.contains('address-input') ?? false", "true"));

    ASSERT_TRUE(press_keys({ "Control_L+w" }));
    ASSERT_TRUE(eventually([&] { return main_tab_ids() == before; })) << "Ctrl+W closed no tab";
    ASSERT_TRUE(press_keys({ "Control_L+Shift_L+t" }));
    ASSERT_TRUE(eventually([&] { return main_tab_ids().size() == before.size() + 1; }))
        << "Ctrl+Shift+T reopened no tab";
}

// Quick tab keys, sent to the X server all at once while the interface's script is busy: they
// queue behind it as a fast typist's do behind a loaded machine, and each press still counts,
// on the tabs as the one before left them.
TEST_F(RealInputEndToEnd, QuickTabKeysSentAtOnceWhileTheInterfaceIsBusyEachCount)
{
    const struct {
        std::string name;
        std::size_t tabs;
        std::size_t active; // the index of the tab shown before the keys
        std::vector<std::string> keys;
        std::vector<std::size_t> left; // the indexes of the tabs left
        std::size_t shown; // the index of the tab shown after them
    } cases[] = {
        { "four Ctrl+W", 6, 1, std::vector<std::string>(4, "Control_L+w"), { 0, 5 }, 5 },
        { "three Ctrl+Tab", 5, 0, std::vector<std::string>(3, "Control_L+Tab"), { 0, 1, 2, 3, 4 }, 3 },
        { "two Ctrl+Shift+Tab", 5, 0, std::vector<std::string>(2, "Control_L+Shift_L+Tab"), { 0, 1, 2, 3, 4 }, 3 },
        { "Ctrl+Tab, Ctrl+W, Ctrl+Tab", 4, 0, { "Control_L+Tab", "Control_L+w", "Control_L+Tab" }, { 0, 2, 3 }, 3 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A window of `tabs` new tabs: every tab there before closed (the last one closed leaves
        // a new blank tab), the others opened after it, one key at a time.
        const auto before = main_tab_ids();
        const auto holds_one_of_before = [&] {
            const auto now = main_tab_ids();
            return std::any_of(now.begin(), now.end(), [&](const std::string& id) {
                return std::find(before.begin(), before.end(), id) != before.end();
            });
        };
        while (holds_one_of_before()) {
            const auto now = main_tab_ids();
            ASSERT_TRUE(press_keys({ "Control_L+w" }));
            ASSERT_TRUE(eventually([&] { return main_tab_ids() != now; }));
        }
        open_tabs(c.tabs);
        ASSERT_FALSE(HasFatalFailure());
        const auto ids = main_tab_ids();
        ASSERT_EQ(ids.size(), c.tabs);
        // The shown tab chosen with a click on its row, which takes the keyboard.
        ASSERT_TRUE(press_on(row(ids[c.active]) + " .tab-title", 1));
        ASSERT_TRUE(eventually([&] { return active_tab() && active_tab()->id == ids[c.active]; }));
        ASSERT_TRUE(script_answers("document.activeElement?.dataset.tabId ?? ''", js_string(ids[c.active])));

        // Its script busy for a while, from its next task on; every key sent meanwhile.
        ASSERT_TRUE(
            eval("setTimeout(() => { const end = performance.now() + 1500; while (performance.now() < end); }), 1")
                .ok());
        ASSERT_TRUE(press_keys_at_once(c.keys));

        std::vector<std::string> left;
        for (auto index : c.left)
            left.push_back(ids[index]);
        EXPECT_TRUE(eventually([&] {
            auto shown = active_tab();
            return main_tab_ids() == left && shown && shown->id == ids[c.shown];
        })) << "shown: "
            << (active_tab() ? active_tab()->id : "none");
        wait_handled();
        EXPECT_EQ(main_tab_ids(), left) << "a key counted twice";
        EXPECT_EQ(answer("document.querySelector('.toast')?.textContent ?? ''"), "\"\"") << "a key failed";
    }
}

} // namespace
