// Where the user's typing lands, under Xvfb with real key presses and pointer clicks (XTest):
// each step starts with the keyboard somewhere, does what a user does, types, and then reads
// what arrived in the interface's field and in the website's own form field.

#include "e2e_harness.h"
#include "platform/registry.h"
#include "x_input.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace zuvo;
using namespace zuvo::e2e;

namespace {

zuvo::testing::HttpServer* s_server = nullptr;

class KeyboardFocusEndToEnd : public BrowserHarness {
protected:
    static void SetUpTestSuite()
    {
        make_dirs("zuvo-focus-e2e");
        unsetenv("ZUVO_DATABASE_PATH");
        // A website whose form field covers the whole page and takes the focus on load, as a
        // search page's does.
        s_server = new zuvo::testing::HttpServer;
        s_server->route(
            "/other",
            zuvo::testing::HttpResponse { 200,
                                          "text/html",
                                          {},
                                          "<!doctype html><title>Other</title><style>html,body{margin:0;height:100%}"
                                          "input{position:fixed;inset:0;width:100%;height:100%}</style>"
                                          "<input id=field autofocus>" });
        s_server->route(
            "/form",
            zuvo::testing::HttpResponse { 200,
                                          "text/html",
                                          {},
                                          "<!doctype html><title>Form</title><style>html,body{margin:0;height:100%}"
                                          "input{position:fixed;inset:0;width:100%;height:100%;font-size:40px}</style>"
                                          "<input id=field autofocus>" });
        launch_browser({ "zuvo" });
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(script_answers("String(!!document.querySelector('.address-input'))", "\"true\""))
            << "the interface never showed its address field";
    }

    static void TearDownTestSuite()
    {
        if (s_platform) {
            close_windows(std::chrono::milliseconds(200));
            delete s_app;
            delete s_platform;
        }
        delete s_server;
        std::filesystem::remove_all(s_root);
    }

    static std::string answer(const std::string& script)
    {
        auto result = eval(script);
        return result.ok() ? result.value() : "?";
    }

    // The value of the website's form field in the page view of `tab_id`.
    static std::string page_field(const std::string& tab_id)
    {
        auto got = std::make_shared<std::optional<Result<std::string>>>();
        auto status = s_platform->evaluate_script("page-" + tab_id, "document.getElementById('field')?.value ?? ''",
                                                  [got](Result<std::string> r) { *got = std::move(r); });
        if (!status.ok() || !platform::run_loop_until([&] { return got->has_value(); }, kLimit) || !(*got)->ok())
            return "?";
        return (*got)->value();
    }

    static std::optional<std::pair<int, int>> centre_of(const std::string& selector)
    {
        auto geometry = s_platform->window_geometry("main");
        if (!geometry.ok())
            return std::nullopt;
        auto text = answer("(() => { const r = document.querySelector(" + js_string(selector)
                           + ")?.getBoundingClientRect(); return r ? `${Math.round(r.left + r.width / 2)},"
                             "${Math.round(r.top + r.height / 2)}` : ''; })()");
        if (text.size() < 3)
            return std::nullopt;
        text = text.substr(1, text.size() - 2);
        const auto comma = text.find(',');
        if (comma == std::string::npos)
            return std::nullopt;
        return std::make_pair(static_cast<int>(geometry->inner_position.x) + std::stoi(text.substr(0, comma)),
                              static_cast<int>(geometry->inner_position.y) + std::stoi(text.substr(comma + 1)));
    }

    static bool press_on(const std::string& selector)
    {
        auto point = centre_of(selector);
        return point && move_pointer_to(point->first, point->second) && click_pointer(1);
    }

    // A click in the middle of the active tab's page view, as a user clicks into a website.
    static bool click_page(const std::string& tab_id)
    {
        auto geometry = s_platform->window_geometry("main");
        auto bounds = s_platform->view_bounds("page-" + tab_id);
        if (!geometry.ok() || !bounds.ok())
            return false;
        return move_pointer_to(static_cast<int>(geometry->inner_position.x + bounds->x + bounds->width / 2),
                               static_cast<int>(geometry->inner_position.y + bounds->y + bounds->height / 2))
            && click_pointer(1);
    }

    static std::string address_text() { return answer("document.querySelector('.address-input')?.value ?? ''"); }
    static std::string find_text() { return answer("document.querySelector('.find-form input')?.value ?? ''"); }

    // Opens the test website in the active tab by typing its address, as a user does.
    static void open_form_page(const std::string& path = "/form", const std::string& title = "Form")
    {
        ASSERT_TRUE(press_keys({ "Control_L+l" }));
        ASSERT_TRUE(type_text(s_server->url(path)));
        ASSERT_TRUE(press_keys({ "Return" }));
        ASSERT_TRUE(eventually([&] {
            auto tab = active_tab();
            return tab && tab->url == s_server->url(path) && !tab->loading && tab->title == title;
        })) << "the typed address never loaded";
    }
};

TEST_F(KeyboardFocusEndToEnd, TypingLandsInTheFieldTheUserExpects)
{
    // First start: the start page's address field takes the typing without a click, once
    // the window shows its caret there.
    ASSERT_TRUE(script_answers("document.activeElement?.classList.contains('address-input') ?? false", "true"));
    ASSERT_TRUE(type_text("first"));
    EXPECT_TRUE(eventually([] { return address_text() == "\"first\""; })) << address_text();

    // Sending an address hands the keyboard to the page: the website's autofocused field
    // takes what is typed next.
    open_form_page();
    ASSERT_FALSE(HasFatalFailure());
    const auto page_tab = active_tab()->id;
    ASSERT_TRUE(type_text("page"));
    EXPECT_TRUE(eventually([&] { return page_field(page_tab) == "\"page\""; })) << page_field(page_tab);

    // Ctrl+L from the website's field: the address field takes the typing, the website nothing.
    ASSERT_TRUE(press_keys({ "Control_L+l" }));
    platform::run_loop_until([] { return false; }, std::chrono::milliseconds(300));
    ASSERT_TRUE(type_text("where"));
    EXPECT_TRUE(eventually([] { return address_text() == "\"where\""; })) << address_text();
    EXPECT_EQ(page_field(page_tab), "\"page\"");
    ASSERT_TRUE(press_keys({ "Escape" }));
}

TEST_F(KeyboardFocusEndToEnd, ShortcutsWorkWhileTheWebsiteHoldsTheKeyboard)
{
    // A website in a tab with history behind it, and a second tab to move to.
    if (!active_tab() || active_tab()->url != s_server->url("/form"))
        open_form_page();
    ASSERT_FALSE(HasFatalFailure());
    const auto page_tab = active_tab()->id;
    ASSERT_TRUE(click_page(page_tab));
    ASSERT_TRUE(press_keys({ "Control_L+l" }));
    ASSERT_TRUE(type_text(s_server->url("/other")));
    ASSERT_TRUE(press_keys({ "Return" }));
    ASSERT_TRUE(eventually([&] { return active_tab() && active_tab()->title == "Other"; }));
    std::size_t tabs = 0;
    for (auto& tab : *s_state->tabs.lock())
        tabs += tab.window_label == "main";
    if (tabs < 2) {
        ASSERT_TRUE(press_keys({ "Control_L+t" }));
        ASSERT_TRUE(eventually([&] { return active_tab() && active_tab()->id != page_tab; }));
        ASSERT_TRUE(press_keys({ "Control_L+Prior" }));
        ASSERT_TRUE(eventually([&] { return active_tab() && active_tab()->id == page_tab; }));
    }

    auto zoom = [&] {
        auto value = s_platform->zoom("page-" + page_tab);
        return value.ok() ? value.value() : 0.0;
    };
    auto on = [&](const std::string& url) {
        return [&, url] {
            return active_tab() && active_tab()->id == page_tab && active_tab()->url == s_server->url(url)
                && !active_tab()->loading;
        };
    };
    auto elsewhere = [&] { return active_tab() && active_tab()->id != page_tab; };
    auto home = [&] { return active_tab() && active_tab()->id == page_tab; };
    struct Case {
        const char* keys;
        std::function<bool()> effect;
    };
    const std::vector<Case> cases {
        { "Control_L+Shift_L+equal", [&] { return zoom() > 1.01; } },
        { "Control_L+minus", [&] { return zoom() > 0.99 && zoom() < 1.01; } },
        { "Alt_L+Left", on("/form") },
        { "Alt_L+Right", on("/other") },
        { "Control_L+Next", elsewhere },
        { "Control_L+Prior", home },
        { "Control_L+Shift_L+bracketright", elsewhere },
        { "Control_L+Shift_L+bracketleft", home },
        { "Control_L+Tab", elsewhere },
        { "Control_L+Shift_L+Tab", home },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys);
        // The pointer is on the website, after a click, when the key goes down.
        if (home())
            ASSERT_TRUE(click_page(page_tab));
        ASSERT_TRUE(press_keys({ c.keys }));
        EXPECT_TRUE(eventually(c.effect));
    }
}

} // namespace
