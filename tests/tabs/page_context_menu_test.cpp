// The page context-menu switch: stored for new page views and pushed at once into every open one.

#include "commands/page.h"

#include "../support/table_call.h"
#include "page_scripts.h"
#include "tab_fixture.h"

#include <algorithm>

using namespace zuvo;

namespace {

// Calls the set_page_context_menu_enabled command through the command table and compares two
// results: the flag kept in the state and the scripts the headless app recorded. Each test adds
// tabs, calls the command as a chosen caller and reads both. The helper matches recorded scripts
// by their exact text, so scripts sent for other reasons do not count.
class PageContextMenuTest : public zuvo::testing::TabsWorld {
protected:
    // Labels of the page views that were sent the flag script for this value.
    std::vector<std::string> told(bool enabled)
    {
        std::vector<std::string> labels;
        for (const auto& run : app->scripts()) {
            if (run.script == context_menu_flag_script(enabled))
                labels.push_back(run.label);
        }
        return labels;
    }
};

TEST_F(PageContextMenuTest, StoresTheSwitchAndTellsEveryOpenPageInTabOrder)
{
    add_tab("tab-1", "main", true);
    add_tab("tab-2", "browser-window-2", true);
    add_tab("tab-3", "main", false);
    ASSERT_TRUE(app->close_view("page-tab-3").ok()); // a tab whose view is gone is skipped

    // The caller is the second window, yet the page in "main" is expected below as well: the
    // switch is not kept per window.
    auto c = ctx("browser-window-2");
    auto result = zuvo::testing::call_command("set_page_context_menu_enabled", c, { { "enabled", true } });
    ASSERT_TRUE(result.ok()) << result.message();
    EXPECT_TRUE(result->is_null());
    EXPECT_TRUE(state.page_context_menu_enabled.load());
    EXPECT_EQ(told(true), (std::vector<std::string> { "page-tab-1", "page-tab-2" }));

    // The scripts of the first call are still recorded. The two values give different script text,
    // so told(false) counts only this call.
    ASSERT_TRUE(zuvo::testing::call_command("set_page_context_menu_enabled", c, { { "enabled", false } }).ok());
    EXPECT_FALSE(state.page_context_menu_enabled.load());
    EXPECT_EQ(told(false), (std::vector<std::string> { "page-tab-1", "page-tab-2" }));
}

TEST_F(PageContextMenuTest, OnlyTheTrustedInterfaceMaySwitchIt)
{
    add_tab("tab-1", "main", true);
    // Near misses: "browser-window" lacks the number a label such as browser-window-2 carries, and
    // "Main" differs from "main" only in case.
    for (const char* caller : { "page-tab-1", "address-suggestions-main", "browser-window", "Main" }) {
        auto c = ctx(caller);
        auto result = zuvo::testing::call_command("set_page_context_menu_enabled", c, { { "enabled", true } });
        ASSERT_FALSE(result.ok()) << caller;
        EXPECT_EQ(result.message(), "Page context-menu settings are only available to the trusted browser UI");
    }
    EXPECT_FALSE(state.page_context_menu_enabled.load());
    EXPECT_TRUE(told(true).empty());
}

TEST_F(PageContextMenuTest, APoisonedTabListStillKeepsTheStoredSwitch)
{
    add_tab("tab-1", "main", true);
    state.tabs.poison();
    auto c = ctx();
    auto result = zuvo::testing::call_command("set_page_context_menu_enabled", c, { { "enabled", true } });
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.message(), "Browser state is unavailable");
    // The flag is stored before the tab list is read, so a failed answer here does not mean that
    // nothing changed.
    EXPECT_TRUE(state.page_context_menu_enabled.load());
    EXPECT_TRUE(told(true).empty());
}

} // namespace
