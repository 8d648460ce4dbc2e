#pragma once
// The headless world of the tab and navigation command tests: two browser windows, a
// session file in a temporary directory, and helpers to read what the commands did.

#include "browser/activation.h"
#include "command_context.h"
#include "core/main_thread.h"
#include "platform/headless/headless_platform.h"
#include "session.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace zuvo::testing {

class TabsWorld : public ::testing::Test {
protected:
    void SetUp() override
    {
        reset_main_thread_for_tests();
        app = std::make_unique<platform::HeadlessPlatform>(platform::PlatformOptions { {}, {}, false });
        ASSERT_TRUE(app->create_window({ .label = "main", .focus = false }).ok());
        ASSERT_TRUE(app->create_window({ .label = "browser-window-2", .focus = false }).ok());
        std::string pattern = (std::filesystem::temp_directory_path() / "zuvo-tabs-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir = pattern;
        *state.session_path.lock() = dir / "session.json";
        tracker().reset({});
    }

    void TearDown() override
    {
        app.reset();
        reset_main_thread_for_tests();
        // After the loop has gone: a save it still held may have started as it went, and
        // nothing may be written into the folder as it is removed.
        (void)wait_for_session_writes();
        tracker().reset({});
        std::filesystem::remove_all(dir);
    }

    CommandContext ctx(const std::string& label = "main")
    {
        return CommandContext { Caller { label, label, {} }, *app, state };
    }

    // A tab with its page view, as the creators leave it.
    void add_tab(const std::string& id, const std::string& window, bool active, bool is_private = false,
                 std::string url = {})
    {
        if (url.empty())
            url = "https://" + id + ".test/";
        auto tab = TabState::new_in_window(id, url, active, is_private, window);
        if (is_private)
            tab.record_navigation(url);
        state.tabs.lock()->push_back(tab);
        platform::ChildViewOptions view;
        view.label = "page-" + id;
        view.window_label = window;
        view.url = url;
        ASSERT_TRUE(app->create_child_view(view).ok());
    }

    std::vector<std::string> ids(const std::string& window = {})
    {
        std::vector<std::string> out;
        for (const auto& tab : *state.tabs.lock()) {
            if (window.empty() || tab.window_label == window)
                out.push_back(tab.id);
        }
        return out;
    }

    std::string active(const std::string& window = "main")
    {
        for (const auto& tab : *state.tabs.lock()) {
            if (tab.window_label == window && tab.active)
                return tab.id;
        }
        return "";
    }

    TabState tab(const std::string& id)
    {
        for (const auto& t : *state.tabs.lock()) {
            if (t.id == id)
                return t;
        }
        ADD_FAILURE() << "no tab " << id;
        return {};
    }

    std::vector<std::string> closed_ids()
    {
        std::vector<std::string> out;
        for (const auto& t : *state.recently_closed.lock())
            out.push_back(t.id);
        return out;
    }

    std::vector<std::string> payloads(const std::string& label, const std::string& name)
    {
        std::vector<std::string> out;
        for (const auto& event : app->events_to(label)) {
            if (event.name == name)
                out.push_back(event.payload_json);
        }
        return out;
    }

    // Index of the first recorded request of that op (and label, when given); -1 when none.
    long request_index(const std::string& op, const std::string& label = {})
    {
        auto all = app->requests();
        for (std::size_t i = 0; i < all.size(); ++i) {
            if (all[i].op == op && (label.empty() || all[i].label == label))
                return static_cast<long>(i);
        }
        return -1;
    }

    std::string session_text()
    {
        EXPECT_TRUE(wait_for_session_writes().ok());
        std::ifstream in(dir / "session.json");
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    std::unique_ptr<platform::HeadlessPlatform> app;
    BrowserState state;
    std::filesystem::path dir;
};

} // namespace zuvo::testing
