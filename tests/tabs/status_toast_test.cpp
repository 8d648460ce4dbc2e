// The status line over the pages on the headless platform: who may show it, what reaches the
// platform, how it follows the page slot, and what a refused request leaves.

#include "commands/status_toast.h"
#include "commands/tabs.h"
#include "../support/table_call.h"
#include "tab_fixture.h"
#include "windows.h"
#include "services/status_toast.h"

#include <gtest/gtest.h>

#include <optional>

using namespace zuvo;
using namespace zuvo::commands;
using zuvo::testing::call_command;

namespace {

std::string message_of(const Result<Json>& result)
{
    return result.ok() ? std::string("ok") : result.message();
}

class StatusToastTest : public zuvo::testing::TabsWorld {
protected:
    void SetUp() override
    {
        zuvo::testing::TabsWorld::SetUp();
        services::install_status_toast(); // as start-up does: a closed window's line goes
    }
    Result<Json> send(std::string message, std::optional<std::uint64_t> completed = std::nullopt,
                      std::optional<std::uint64_t> total = std::nullopt, bool dark = false,
                      const std::string& caller = "main")
    {
        return call_command("set_status_toast", ctx(caller),
                            { { "message", std::move(message) },
                              { "completed", completed ? Json(*completed) : Json() },
                              { "total", total ? Json(*total) : Json() },
                              { "dark", dark } });
    }
    Result<Json> bounds(double x, double y, double width, double height, const std::string& window = "main")
    {
        auto c = ctx(window);
        return set_view_bounds(c, x, y, width, height);
    }
    std::size_t requests(const std::string& op) { return app->requests(op).size(); }
};

TEST_F(StatusToastTest, ShownAtThePageSlotReplacedAndHidden)
{
    ASSERT_TRUE(bounds(220, 64, 900, 600).ok());
    ASSERT_TRUE(send("Bookmark added.").ok());
    auto shown = app->status_toast("main");
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->text, "Bookmark added.");
    EXPECT_FALSE(shown->progress);
    EXPECT_FALSE(shown->dark);
    EXPECT_EQ(shown->slot, (platform::Rect { 220, 64, 900, 600 }));
    EXPECT_FALSE(app->status_toast("browser-window-2")) << "another window's line";

    // A new text with progress, in dark colours, replaces it.
    ASSERT_TRUE(send("Capturing full page…", 2, 5, true).ok());
    shown = app->status_toast("main");
    ASSERT_TRUE(shown && shown->progress);
    EXPECT_EQ(shown->text, "Capturing full page…");
    EXPECT_EQ(*shown->progress, (platform::ToastProgress { 2, 5 }));
    EXPECT_TRUE(shown->dark);

    // Progress alone still shows; no text and no progress hides, once.
    ASSERT_TRUE(send("", 0, 0).ok());
    ASSERT_TRUE(app->status_toast("main"));
    ASSERT_TRUE(send("").ok());
    EXPECT_FALSE(app->status_toast("main"));
    ASSERT_TRUE(send("").ok());
    EXPECT_EQ(requests("hide_status_toast"), 1u);
}

TEST_F(StatusToastTest, FollowsTheSlotWhenItMovesAndNotWhenHidden)
{
    // Before the interface reports its slot, the default one.
    ASSERT_TRUE(send("Tab moved to a new window.").ok());
    EXPECT_EQ(app->status_toast("main")->slot,
              (platform::Rect { kDefaultViewBounds.x, kDefaultViewBounds.y, kDefaultViewBounds.width,
                                kDefaultViewBounds.height }));
    // The tabs go from the left to the top: the slot moves, the toast with it.
    ASSERT_TRUE(bounds(0, 96, 1200, 700).ok());
    EXPECT_EQ(app->status_toast("main")->slot, (platform::Rect { 0, 96, 1200, 700 }));
    EXPECT_EQ(app->status_toast("main")->text, "Tab moved to a new window.");
    // Another window's slot leaves this toast where it is.
    const auto shows = requests("show_status_toast");
    ASSERT_TRUE(bounds(10, 10, 500, 500, "browser-window-2").ok());
    EXPECT_EQ(requests("show_status_toast"), shows);
    // A hidden toast stays hidden whatever the slot does.
    ASSERT_TRUE(send("").ok());
    ASSERT_TRUE(bounds(220, 64, 980, 736).ok());
    EXPECT_FALSE(app->status_toast("main"));
    EXPECT_EQ(requests("show_status_toast"), shows);
}

TEST_F(StatusToastTest, RefusedRequestsLeaveTheToastAsItWas)
{
    ASSERT_TRUE(send("Bookmarks imported.").ok());
    struct Case {
        const char* name;
        std::string caller;
        std::optional<std::uint64_t> completed, total;
        const char* error;
    };
    const Case cases[] = {
        { "a page", "page-a", std::nullopt, std::nullopt,
          "The status line is only available to the trusted browser UI" },
        { "the suggestions popup", "address-suggestions-main", std::nullopt, std::nullopt,
          "The status line is only available to the trusted browser UI" },
        { "completed without total", "main", 1, std::nullopt, "Invalid status toast request" },
        { "total without completed", "main", std::nullopt, 1, "Invalid status toast request" },
        { "more completed than total", "main", 4, 3, "Invalid status toast request" },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(message_of(send("Replaced", c.completed, c.total, false, c.caller)), c.error) << c.name;
        auto shown = app->status_toast("main");
        ASSERT_TRUE(shown) << c.name;
        EXPECT_EQ(shown->text, "Bookmarks imported.") << c.name;
    }
    // A refused hide leaves it shown too.
    EXPECT_EQ(message_of(send("", 1, std::nullopt)), "Invalid status toast request");
    EXPECT_TRUE(app->status_toast("main"));
}

TEST_F(StatusToastTest, AClosedWindowTakesItsLineAlong)
{
    ASSERT_TRUE(send("Tab moved to a new window.", std::nullopt, std::nullopt, false, "browser-window-2").ok());
    ASSERT_TRUE(app->status_toast("browser-window-2"));
    app->raise_window_event({ platform::WindowEventKind::Destroyed, "browser-window-2", {}, {} });
    close_browser_window_tabs(*app, state, "browser-window-2");
    EXPECT_FALSE(app->status_toast("browser-window-2"));
    // A slot reported under that label again shows nothing from before.
    EXPECT_TRUE(state.status_lines.lock()->empty());
}

} // namespace
