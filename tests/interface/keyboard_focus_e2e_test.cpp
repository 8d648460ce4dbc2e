// Where the user's typing lands, under Xvfb with real key presses and pointer clicks (XTest):
// each step starts with the keyboard somewhere, does what a user does, types, and then reads
// what arrived in the interface's field and in the website's own form field.

#include "browser/shortcuts.h"
#include "e2e_harness.h"
#include "platform/registry.h"
#include "screen_probe.h"
#include "setup.h"
#include "shown_menu.h"
#include "x_input.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace zuvo;
using namespace zuvo::e2e;

namespace {

zuvo::testing::HttpServer* s_server = nullptr;

// Every character typed into a page, wherever in the page it lands, is reported to the server
// (a modifier's own press reaches the page before the menu takes its shortcut).
constexpr std::string_view kReportKeys
    = "<script>let typed=0;addEventListener('keydown',e=>{if(e.key.length==1&&!e.ctrlKey&&!e.altKey)"
      "fetch('/key?n='+(++typed)+'&k='+encodeURIComponent(e.key),{cache:'no-store'})},true)</script>";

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
                                          "<input id=field autofocus>"
                                              + std::string(kReportKeys) });
        // A form field that reports every key the page receives to the server, wherever in
        // the page it lands.
        s_server->route(
            "/typing",
            zuvo::testing::HttpResponse { 200,
                                          "text/html",
                                          {},
                                          "<!doctype html><title>Typing</title><style>html,body{margin:0;height:100%}"
                                          "input{position:fixed;inset:0;width:100%;height:100%;font-size:40px}</style>"
                                          "<input id=field autofocus>"
                                              + std::string(kReportKeys) });
        // A website whose address never stops changing (in its fragment): the window hears of
        // its tab all the time.
        s_server->route("/moving",
                        zuvo::testing::HttpResponse {
                            200,
                            "text/html",
                            {},
                            "<!doctype html><title>Moving</title><style>html,body{margin:0;height:100%}"
                            "input{position:fixed;inset:0;width:100%;height:100%;font-size:40px}</style>"
                            "<input id=field autofocus>"
                            "<script>let n = 0; setInterval(() => history.replaceState(null, '', '#' + ++n), 15);"
                            "</script>" });
        s_server->route("/key", zuvo::testing::HttpResponse { 204, "", {}, "" });
        launch_browser({ "zuvo" });
        if (HasFatalFailure())
            return;
        // A user starts typing as soon as the window shows, while its interface may still be
        // loading: the first test finds these letters in the address field.
        ASSERT_TRUE(eventually([] { return browser_window_shown(); }, "the window to show"));
        ASSERT_TRUE(press_keys_at_once(keys_for_text("fir")));
        ASSERT_TRUE(script_answers("String(!!document.querySelector('.address-input'))", "\"true\""))
            << "the interface never showed its address field";
    }

    static bool browser_window_shown()
    {
        bool shown = false;
        GList* toplevels = gtk_window_list_toplevels();
        for (GList* item = toplevels; item; item = item->next)
            shown = shown
                || (gtk_window_get_window_type(GTK_WINDOW(item->data)) == GTK_WINDOW_TOPLEVEL
                    && gtk_widget_get_mapped(GTK_WIDGET(item->data)));
        g_list_free(toplevels);
        return shown;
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

    // What `script` answers in the page view of `tab_id`.
    static std::string page_answer(const std::string& tab_id, const std::string& script)
    {
        auto got = std::make_shared<std::optional<Result<std::string>>>();
        auto status = s_platform->evaluate_script("page-" + tab_id, script,
                                                  [got](Result<std::string> r) { *got = std::move(r); });
        if (!status.ok() || !platform::run_loop_until([&] { return got->has_value(); }, kLimit) || !(*got)->ok()) {
            zuvo::testing::note_seen("no answer from page-" + tab_id + " to " + script);
            return "?";
        }
        zuvo::testing::note_seen("page-" + tab_id + " answered " + (*got)->value() + " to " + script);
        return (*got)->value();
    }

    // The value of the website's form field in the page view of `tab_id`.
    static std::string page_field(const std::string& tab_id)
    {
        return page_answer(tab_id, "document.getElementById('field')?.value ?? ''");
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
        if (!move_pointer_to(static_cast<int>(geometry->inner_position.x + bounds->x + bounds->width / 2),
                             static_cast<int>(geometry->inner_position.y + bounds->y + bounds->height / 2)))
            return false;
        // The click lands once the page's view lies under the pointer.
        const auto tab = active_tab();
        // By the document's address: a page may change its fragment meanwhile.
        auto document = [](const std::string& address) { return address.substr(0, address.find('#')); };
        return tab
            && eventually([&] { return document(web_view_uri_under_pointer()) == document(tab->url); },
                          "the page under the pointer")
            && click_pointer(1);
    }

    // The keys the website has seen, as its script reported them.
    static std::size_t page_keys() { return s_server->requests_for("/key").size(); }

    static std::size_t window_tabs()
    {
        std::size_t count = 0;
        for (auto& tab : *s_state->tabs.lock())
            count += tab.window_label == "main";
        return count;
    }

    // The window's tabs and the recently closed ones, for a wait that runs out.
    static std::string tabs_now()
    {
        std::string text;
        for (const auto& tab : *s_state->tabs.lock())
            text += tab.id + (tab.active ? "*" : "") + (tab.loading ? " (loading)" : "") + " " + tab.url + ", ";
        text += "closed:";
        for (const auto& tab : *s_state->recently_closed.lock())
            text += " " + tab.url;
        return text;
    }

    // Until what was sent before is handled (the window, the interface's reports).
    static void settle() { wait_handled(); }

    // Clicks into the website of `tab_id` and checks that it then takes the typing.
    static void focus_page(const std::string& tab_id)
    {
        const auto before = page_keys();
        ASSERT_TRUE(click_page(tab_id));
        ASSERT_TRUE(type_text("k"));
        ASSERT_TRUE(eventually([&] { return page_keys() > before; }))
            << "the page never saw the key typed after a click";
    }

    // Ctrl+W on the active tab, until the core has closed it (and made another one active).
    static bool close_active_tab_with_keys()
    {
        const auto closing = active_tab();
        if (!closing || !press_keys({ "Control_L+w" }))
            return false;
        return eventually(
            [&] {
                for (const auto& tab : *s_state->tabs.lock())
                    if (tab.id == closing->id)
                        return false;
                return true;
            },
            "the tab Ctrl+W closes gone");
    }

    // Ctrl+Tab until `tab_id` is the active tab again. Each press steps one tab: its step is
    // seen before the next press, or a press still on its way steps past the tab looked for.
    static bool back_to(const std::string& tab_id)
    {
        for (int i = 0; i < 8; ++i) {
            const auto now = active_tab();
            if (now && now->id == tab_id)
                return true;
            const std::string before = now ? now->id : "";
            if (!press_keys({ "Control_L+Tab" }))
                return false;
            if (!eventually(
                    [&] {
                        auto tab = active_tab();
                        return tab && tab->id != before;
                    },
                    "Ctrl+Tab's step to another tab"))
                return false;
        }
        return active_tab() && active_tab()->id == tab_id;
    }

    static std::string rename_text() { return answer("document.querySelector('.tab-rename-field')?.value ?? ''"); }

    // An accelerator in the menu's notation as the keys XTest presses.
    static std::string chord_of(std::string_view accelerator)
    {
        static const std::map<std::string, std::string, std::less<>> names {
            { "CmdOrCtrl", "Control_L" },
            { "Ctrl", "Control_L" },
            { "Alt", "Alt_L" },
            { "Shift", "Shift_L" },
            { "PageDown", "Next" },
            { "PageUp", "Prior" },
            { "=", "equal" },
            { "-", "minus" },
            { ",", "comma" },
            { "[", "bracketleft" },
            { "]", "bracketright" },
        };
        std::string out;
        std::size_t start = 0;
        while (start <= accelerator.size()) {
            auto end = accelerator.find('+', start);
            if (end == std::string_view::npos)
                end = accelerator.size();
            auto part = std::string(accelerator.substr(start, end - start));
            if (auto found = names.find(part); found != names.end())
                part = found->second;
            else if (part.size() == 1)
                part = std::string(1, static_cast<char>(std::tolower(static_cast<unsigned char>(part[0]))));
            out += (out.empty() ? "" : "+") + part;
            start = end + 1;
        }
        return out;
    }

    // The interface's view holds the keyboard and its address field the caret.
    static bool interface_holds_the_keyboard()
    {
        return script_answers("document.hasFocus() && !!document.activeElement?.classList.contains('address-input')",
                              "true");
    }

    static std::string address_text() { return answer("document.querySelector('.address-input')?.value ?? ''"); }

    // What a failed wait for a typed address shows: the field and the tab it was meant for.
    static std::string address_and_tab()
    {
        const auto tab = active_tab();
        return "field " + address_text() + ", active tab "
            + (tab ? tab->url + (tab->loading ? " (loading)" : "") + " \"" + tab->title + "\"" : "none") + ", status "
            + answer("document.querySelector('[role=status]')?.textContent ?? ''");
    }
    static std::string find_text() { return answer("document.querySelector('.find-form input')?.value ?? ''"); }

    // After a click into the address field while "/form" was being sent: "XYZ" typed lands in the
    // field (`typed` says how it reads), "/form" loads, and the page gets no key.
    static void typing_after_the_click_stays_in_the_field(std::size_t keys_before, const std::function<bool()>& typed)
    {
        ASSERT_TRUE(press_keys_at_once(keys_for_text("XYZ")));
        EXPECT_TRUE(eventually(typed)) << address_and_tab();
        EXPECT_TRUE(eventually([&] {
            auto tab = active_tab();
            return tab && tab->url == s_server->url("/form") && !tab->loading;
        })) << address_and_tab();
        settle();
        EXPECT_TRUE(interface_holds_the_keyboard()) << address_and_tab();
        EXPECT_EQ(page_keys(), keys_before) << "keys typed after the click reached the page";
    }

    // Opens the test website in the active tab by typing its address, as a user does.
    static void open_form_page(const std::string& path = "/form", const std::string& title = "Form")
    {
        // A snapshot that arrives while the address is typed resets the field; let the
        // previous step's reports arrive first.
        settle();
        ASSERT_TRUE(press_keys({ "Control_L+l" }));
        ASSERT_TRUE(interface_holds_the_keyboard());
        ASSERT_TRUE(type_text(s_server->url(path)));
        ASSERT_TRUE(press_keys({ "Return" }));
        ASSERT_TRUE(eventually([&] {
            auto tab = active_tab();
            return tab && tab->url == s_server->url(path) && !tab->loading && tab->title == title;
        })) << "the typed address never loaded: "
            << address_and_tab();
    }
};

TEST_F(KeyboardFocusEndToEnd, TypingLandsInTheFieldTheUserExpects)
{
    // First start: the start page's address field takes the typing without a click, what
    // was typed the moment the window showed (before its interface could take keys) first.
    ASSERT_TRUE(script_answers("document.activeElement?.classList.contains('address-input') ?? false", "true"));
    ASSERT_TRUE(interface_holds_the_keyboard());
    ASSERT_TRUE(type_text("st"));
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
    ASSERT_TRUE(interface_holds_the_keyboard());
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
        if (home()) {
            ASSERT_TRUE(click_page(page_tab));
        }
        ASSERT_TRUE(press_keys({ c.keys }));
        EXPECT_TRUE(eventually(c.effect));
    }
}

TEST_F(KeyboardFocusEndToEnd, EveryWayToAFieldTakesTheTypingAndThePageNone)
{
    open_form_page("/typing", "Typing");
    ASSERT_FALSE(HasFatalFailure());
    const auto page_tab = active_tab()->id;
    auto new_tab_shown = [&] {
        return eventually([&] { return active_tab() && active_tab()->id != page_tab && active_tab()->url.empty(); });
    };
    auto close_new_tab = [&] {
        ASSERT_TRUE(close_active_tab_with_keys());
        ASSERT_TRUE(back_to(page_tab));
    };
    auto escape = [] { ASSERT_TRUE(press_keys({ "Escape" })); };
    struct Case {
        const char* action;
        std::function<bool()> act;
        std::function<std::string()> field;
        std::function<void()> undo;
    };
    const std::vector<Case> cases {
        { "Ctrl+L", [] { return press_keys({ "Control_L+l" }); }, address_text, escape },
        // The click selects the old address, so the typing replaces it.
        { "a click into the address field", [] { return press_on(".address-input"); }, address_text, escape },
        { "Ctrl+T", [&] { return press_keys({ "Control_L+t" }) && new_tab_shown(); }, address_text, close_new_tab },
        { "the + Tab button", [&] { return press_on(".tab-manager-button") && new_tab_shown(); }, address_text,
          close_new_tab },
        { "New private tab (Ctrl+Shift+N)",
          [&] {
              return press_keys({ "Control_L+Shift_L+n" })
                  && eventually([&] { return active_tab() && active_tab()->is_private; });
          },
          address_text, close_new_tab },
        // The find field takes the caret when the bar has been drawn.
        { "Ctrl+F",
          [] {
              return press_keys({ "Control_L+f" })
                  && script_answers("document.activeElement === document.querySelector('.find-form input')", "true");
          },
          find_text, escape },
        { "a double click on the tab's name",
          [&] {
              auto point = centre_of("[data-tab-node-id=\"" + page_tab + "\"] .tab-title");
              return point && move_pointer_to(point->first, point->second) && double_click_pointer(1);
          },
          rename_text, escape },
        { "the new folder's name", [] { return press_on("button[aria-label='Create tab folder']"); }, rename_text,
          escape },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.action);
        focus_page(page_tab);
        ASSERT_FALSE(HasFatalFailure());
        const auto seen = page_keys();
        const auto value = page_field(page_tab);
        ASSERT_TRUE(c.act());
        // The field the action opens takes the caret once it is drawn.
        ASSERT_TRUE(
            script_answers("document.hasFocus() && !!document.activeElement?.matches('input, textarea')", "true"));
        ASSERT_TRUE(type_text("typed"));
        EXPECT_TRUE(eventually([&] { return c.field() == "\"typed\""; })) << c.field();
        settle();
        EXPECT_EQ(page_keys(), seen) << "keys reached the page";
        EXPECT_EQ(page_field(page_tab), value);
        c.undo();
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(eventually([&] { return active_tab() && active_tab()->id == page_tab; }));
    }

    // Sending the address the tab already shows hands the keyboard to the page again.
    ASSERT_TRUE(press_keys({ "Control_L+l" }));
    const auto loads = s_server->requests_for("/typing").size();
    ASSERT_TRUE(type_text(s_server->url("/typing")));
    ASSERT_TRUE(press_keys({ "Return" }));
    ASSERT_TRUE(eventually([&] { return s_server->requests_for("/typing").size() > loads && !active_tab()->loading; }));
    settle();
    ASSERT_TRUE(type_text("again"));
    EXPECT_TRUE(eventually([&] { return page_field(page_tab) == "\"again\""; })) << page_field(page_tab);
}

// Keys take effect in the order they were pressed, however far the interface has got with the
// ones before: all of a round's keys are sent at once, as a fast typist's queue up behind a
// busy window, and the field's text is checked.
TEST_F(KeyboardFocusEndToEnd, ShortcutsNeverOvertakeTheTypingBeforeThem)
{
    open_form_page("/typing", "Typing");
    ASSERT_FALSE(HasFatalFailure());
    auto chords = [](std::initializer_list<std::vector<std::string>> parts) {
        std::vector<std::string> all;
        for (const auto& part : parts)
            all.insert(all.end(), part.begin(), part.end());
        return all;
    };
    const std::string letters = "abcdefghijklmnopqrstuvwxyz";
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        // Text, Ctrl+L, text: the second Ctrl+L selects all that came before it.
        ASSERT_TRUE(press_keys({ "Control_L+l" }));
        ASSERT_TRUE(interface_holds_the_keyboard());
        ASSERT_TRUE(press_keys_at_once(chords({ keys_for_text(letters), { "Control_L+l" }, keys_for_text("XYZ") })));
        EXPECT_TRUE(eventually([] { return address_text() == "\"XYZ\""; })) << address_text();
        ASSERT_TRUE(press_keys({ "Escape" }));
    }
}

// An address, Enter, Ctrl+L and more typing, while the interface is slow to take Ctrl+L: the
// address is saved and its page starts loading before the interface has seen Ctrl+L, and the
// letters typed after it arrive meanwhile. They belong in the field, not in the page: the
// keyboard goes to the page only once the interface has handled the keys typed before.
TEST_F(KeyboardFocusEndToEnd, CtrlLRightAfterEnterKeepsTheTypingInTheField)
{
    open_form_page("/typing", "Typing");
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(eval("window.__slowCtrlL = (e) => { if (e.key !== 'l' || !e.ctrlKey) return;"
                     " const t = performance.now(); while (performance.now() - t < 400); };"
                     "addEventListener('keydown', window.__slowCtrlL, true); true")
                    .ok());
    for (const std::string path : { "/form", "/typing", "/form" }) {
        SCOPED_TRACE(path);
        const auto keys_before = page_keys();
        const auto loads_before = s_server->requests_for(path).size();
        ASSERT_TRUE(press_keys({ "Control_L+l" }));
        ASSERT_TRUE(interface_holds_the_keyboard());
        auto keys = keys_for_text(s_server->url(path));
        keys.push_back("Return");
        keys.push_back("Control_L+l");
        ASSERT_TRUE(press_keys_at_once(keys));
        // The address went out; the interface is still busy with Ctrl+L.
        ASSERT_TRUE(eventually([&] { return s_server->requests_for(path).size() > loads_before; }))
            << address_and_tab();
        ASSERT_TRUE(press_keys_at_once(keys_for_text("XYZ")));
        EXPECT_TRUE(eventually([&] { return address_text() == "\"XYZ\""; })) << address_and_tab();
        EXPECT_TRUE(eventually([&] {
            auto tab = active_tab();
            return tab && tab->url == s_server->url(path) && !tab->loading;
        })) << address_and_tab();
        settle();
        EXPECT_EQ(page_keys(), keys_before) << "keys typed after Ctrl+L reached the page";
        ASSERT_TRUE(press_keys({ "Escape" }));
    }
    ASSERT_TRUE(eval("removeEventListener('keydown', window.__slowCtrlL, true); true").ok());
}

// A menu shortcut typed in the address field, one the interface leaves to the menu (zoom):
// it acts, and every letter typed after it lands in the field, the first one too.
TEST_F(KeyboardFocusEndToEnd, LettersAfterAShortcutTheFieldLetsGoAllLandInTheField)
{
    open_form_page("/typing", "Typing");
    ASSERT_FALSE(HasFatalFailure());
    const auto page_tab = active_tab()->id;
    const auto keys_before = page_keys();
    auto zoom = [&] {
        auto value = s_platform->zoom("page-" + page_tab);
        return value.ok() ? value.value() : 0.0;
    };
    struct Case {
        const char* keys;
        std::function<bool(double)> zoomed;
    };
    const std::vector<Case> cases {
        { "Control_L+Shift_L+equal", [](double z) { return z > 1.01; } },
        { "Control_L+minus", [](double z) { return z > 0.99 && z < 1.01; } },
        { "Control_L+minus", [](double z) { return z < 0.99; } },
        { "Control_L+0", [](double z) { return z > 0.99 && z < 1.01; } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys);
        ASSERT_TRUE(press_keys({ "Control_L+l" }));
        ASSERT_TRUE(interface_holds_the_keyboard());
        ASSERT_TRUE(type_text("ab"));
        ASSERT_TRUE(press_keys({ c.keys }));
        ASSERT_TRUE(type_text("cd"));
        EXPECT_TRUE(eventually([] { return address_text() == "\"abcd\""; })) << address_text();
        EXPECT_TRUE(eventually([&] { return c.zoomed(zoom()); })) << zoom();
        ASSERT_TRUE(press_keys({ "Escape" }));
    }
    settle();
    EXPECT_EQ(page_keys(), keys_before) << "keys typed in the address field reached the page";
}

// A press on the address field right after Enter, while the interface is still busy with the
// keys before it, takes the field back: the page that loads leaves the keyboard there.
TEST_F(KeyboardFocusEndToEnd, AClickIntoTheFieldRightAfterEnterKeepsTheTypingThere)
{
    open_form_page("/typing", "Typing");
    ASSERT_FALSE(HasFatalFailure());
    const auto field = centre_of(".address-input");
    ASSERT_TRUE(field);
    // A key after Enter that the interface takes its time over.
    ASSERT_TRUE(eval("window.__slowShift = (e) => { if (e.key !== 'Shift') return;"
                     " const t = performance.now(); while (performance.now() - t < 1500); };"
                     "addEventListener('keydown', window.__slowShift, true); true")
                    .ok());
    const auto keys_before = page_keys();
    const auto loads_before = s_server->requests_for("/form").size();
    ASSERT_TRUE(press_keys({ "Control_L+l" }));
    ASSERT_TRUE(interface_holds_the_keyboard());
    auto keys = keys_for_text(s_server->url("/form"));
    keys.push_back("Return");
    keys.push_back("Shift_L");
    ASSERT_TRUE(press_keys_at_once(keys));
    // The address went out; the interface is still busy with the key after Enter.
    ASSERT_TRUE(eventually([&] { return s_server->requests_for("/form").size() > loads_before; })) << address_and_tab();
    ASSERT_TRUE(move_pointer_to(field->first, field->second));
    ASSERT_TRUE(click_pointer(1));
    typing_after_the_click_stays_in_the_field(keys_before, [] { return address_text() == "\"XYZ\""; });
    ASSERT_TRUE(eval("removeEventListener('keydown', window.__slowShift, true); true").ok());
    ASSERT_TRUE(press_keys({ "Escape" }));
}

// A click made right after typing an address and Enter at once, while the interface is still
// busy with a key before them: the view would hand the press over ahead of the keys it still
// holds. The keys go first (the address whole, sent by Enter), then the press, which takes
// the field back: the page that loads leaves the keyboard there.
TEST_F(KeyboardFocusEndToEnd, AClickRightAfterTypingWaitsForTheKeysBeforeIt)
{
    open_form_page("/typing", "Typing");
    ASSERT_FALSE(HasFatalFailure());
    const auto field = centre_of(".address-input");
    ASSERT_TRUE(field);
    const auto keys_before = page_keys();
    const auto loads_before = s_server->requests_for("/form").size();
    ASSERT_TRUE(press_keys({ "Control_L+l" }));
    ASSERT_TRUE(interface_holds_the_keyboard());
    // The last letter of the address takes the interface a while.
    ASSERT_TRUE(eval("window.__slowM = (e) => { if (e.key !== 'm') return;"
                     " const t = performance.now(); while (performance.now() - t < 1500); };"
                     "addEventListener('keydown', window.__slowM, true); true")
                    .ok());
    auto keys = keys_for_text(s_server->url("/form"));
    keys.push_back("Return");
    ASSERT_TRUE(press_keys_at_once(keys));
    ASSERT_TRUE(move_pointer_to(field->first, field->second));
    ASSERT_TRUE(click_pointer(1));
    // The whole address went out.
    ASSERT_TRUE(eventually([&] { return s_server->requests_for("/form").size() > loads_before; })) << address_and_tab();
    // A click in the field that holds the caret puts it where it was pressed, here at the end.
    typing_after_the_click_stays_in_the_field(keys_before, [] { return address_text().ends_with("XYZ\""); });
    ASSERT_TRUE(eval("removeEventListener('keydown', window.__slowM, true); true").ok());
    ASSERT_TRUE(press_keys({ "Escape" }));
}

TEST_F(KeyboardFocusEndToEnd, EveryKeyTheMenuBindsWorksWhileThePageHoldsTheKeyboard)
{
    // The website in a tab with a page behind it in its history, and a second tab beside it.
    open_form_page("/form", "Form");
    ASSERT_FALSE(HasFatalFailure());
    open_form_page("/typing", "Typing");
    ASSERT_FALSE(HasFatalFailure());
    std::string page_tab = active_tab()->id;
    if (window_tabs() < 2) {
        ASSERT_TRUE(press_keys({ "Control_L+t" }));
        ASSERT_TRUE(eventually([&] { return active_tab() && active_tab()->id != page_tab; }));
        ASSERT_TRUE(back_to(page_tab));
    }
    auto on = [&](const std::string& path) {
        return [&, path] {
            return active_tab() && active_tab()->id == page_tab && active_tab()->url == s_server->url(path)
                && !active_tab()->loading;
        };
    };
    auto zoom = [&] {
        auto value = s_platform->zoom("page-" + page_tab);
        return value.ok() ? value.value() : 0.0;
    };
    double zoom_before = 1.0;
    std::size_t tabs_before = 0;
    std::size_t loads_before = 0;
    auto nothing = [] {};
    auto home = [&] { ASSERT_TRUE(back_to(page_tab)); };
    auto close_and_home = [&] {
        ASSERT_TRUE(close_active_tab_with_keys());
        ASSERT_TRUE(back_to(page_tab));
    };
    // What each action visibly does, and how the window gets back to the website.
    struct Effect {
        std::function<void()> before;
        std::function<bool()> done;
        std::function<void()> undo;
    };
    auto typed_into = [&](std::function<std::string()> field) {
        return [&, field] {
            const auto seen = page_keys();
            return type_text("keys") && eventually([&] { return field() == "\"keys\""; }) && page_keys() == seen;
        };
    };
    const std::map<std::string, Effect, std::less<>> effects {
        { "new-tab",
          { nothing, [&] { return eventually([&] { return active_tab() && active_tab()->url.empty(); }); },
            close_and_home } },
        { "new-private-tab",
          { nothing, [&] { return eventually([&] { return active_tab() && active_tab()->is_private; }); },
            close_and_home } },
        // A second website tab, holding the keyboard, is closed...
        { "close-tab",
          { [&] {
               ASSERT_TRUE(press_keys({ "Control_L+t" }));
               ASSERT_TRUE(eventually([&] { return active_tab() && active_tab()->id != page_tab; }));
               open_form_page("/typing", "Typing");
               tabs_before = window_tabs();
           },
            [&] { return eventually([&] { return window_tabs() == tabs_before - 1; }); }, home } },
        // ...and comes back.
        { "reopen-closed-tab",
          { [&] { tabs_before = window_tabs(); },
            [&] {
                return eventually([&] {
                    return window_tabs() == tabs_before + 1 && active_tab() && active_tab()->id != page_tab
                        && active_tab()->url == s_server->url("/typing");
                });
            },
            close_and_home } },
        { "next-tab",
          { nothing, [&] { return eventually([&] { return active_tab() && active_tab()->id != page_tab; }); }, home } },
        { "previous-tab",
          { nothing, [&] { return eventually([&] { return active_tab() && active_tab()->id != page_tab; }); }, home } },
        { "focus-address", { nothing, typed_into(address_text), [] { ASSERT_TRUE(press_keys({ "Escape" })); } } },
        { "find",
          { nothing,
            [&] {
                return script_answers("document.activeElement === document.querySelector('.find-form input')", "true")
                    && typed_into(find_text)();
            },
            [] { ASSERT_TRUE(press_keys({ "Escape" })); } } },
        { "reload",
          { [&] { loads_before = s_server->requests_for("/typing").size(); },
            [&] {
                return eventually(
                    [&] { return s_server->requests_for("/typing").size() > loads_before && !active_tab()->loading; });
            },
            nothing } },
        { "go-back", { nothing, [&] { return eventually(on("/form")); }, nothing } },
        { "go-forward", { nothing, [&] { return eventually(on("/typing")); }, nothing } },
        { "zoom-in",
          { [&] { zoom_before = zoom(); }, [&] { return eventually([&] { return zoom() > zoom_before + 0.01; }); },
            nothing } },
        { "zoom-out",
          { [&] { zoom_before = zoom(); }, [&] { return eventually([&] { return zoom() < zoom_before - 0.01; }); },
            nothing } },
        { "zoom-reset",
          { [&] {
               ASSERT_TRUE(press_keys({ "Control_L+Shift_L+equal" }));
               ASSERT_TRUE(eventually([&] { return zoom() > 1.01; }));
           },
            [&] { return eventually([&] { return zoom() > 0.99 && zoom() < 1.01; }); }, nothing } },
        { "open-settings",
          { nothing,
            [&] { return script_answers("document.querySelector('.page-title')?.textContent ?? ''", "\"Settings\""); },
            close_and_home } },
    };
    std::size_t tried = 0;
    for (const auto& key : shortcut_keys()) {
        if (key.platforms == KeyPlatforms::Mac)
            continue;
        const auto chord = chord_of(key.accelerator);
        SCOPED_TRACE(std::string(key.action) + " " + chord);
        auto effect = effects.find(key.action);
        ASSERT_NE(effect, effects.end()) << "no visible effect known for this action";
        // The website holds the keyboard when the key goes down.
        if (active_tab() && active_tab()->id == page_tab) {
            focus_page(page_tab);
            ASSERT_FALSE(HasFatalFailure());
        }
        effect->second.before();
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(press_keys({ chord }));
        EXPECT_TRUE(effect->second.done());
        effect->second.undo();
        ASSERT_FALSE(HasFatalFailure());
        ++tried;
    }
    EXPECT_EQ(tried, 21u);
}

// Ctrl+L from a website's field, the address typed at once after it, while the website keeps
// changing its address: the typing replaces the address Ctrl+L selected, however soon a report
// of the next address comes after the keyboard moved.
TEST_F(KeyboardFocusEndToEnd, CtrlLFromAPageThatKeepsReportingSelectsTheAddressForTheTyping)
{
    settle();
    ASSERT_TRUE(press_keys({ "Control_L+l" }));
    ASSERT_TRUE(interface_holds_the_keyboard());
    ASSERT_TRUE(type_text(s_server->url("/moving")));
    ASSERT_TRUE(press_keys({ "Return" }));
    ASSERT_TRUE(eventually([&] {
        auto tab = active_tab();
        return tab && tab->url.starts_with(s_server->url("/moving#")) && !tab->loading;
    })) << address_and_tab();
    const auto tab = active_tab()->id;
    for (const std::string word : { "abc", "xyz", "one", "two", "six" }) {
        SCOPED_TRACE(word);
        // The website holds the keyboard, its field the caret.
        ASSERT_TRUE(click_page(tab));
        ASSERT_TRUE(eventually([&] { return page_answer(tab, "document.activeElement?.id ?? ''") == "\"field\""; }));
        ASSERT_TRUE(eventually([] { return answer("String(document.hasFocus())") == "\"false\""; }));
        auto keys = keys_for_text(word);
        keys.insert(keys.begin(), "Control_L+l");
        ASSERT_TRUE(press_keys_at_once(keys));
        EXPECT_TRUE(eventually([&] { return address_text() == js_string(word); })) << address_text();
        ASSERT_TRUE(press_keys({ "Escape" }));
    }
    ASSERT_TRUE(press_keys({ "Control_L+w" }));
    ASSERT_TRUE(eventually([&] { return !active_tab() || active_tab()->id != tab; }));
}

TEST_F(KeyboardFocusEndToEnd, AReopenedTabsPageTakesEveryKeyTypedAfterAClickIntoIt)
{
    open_form_page("/typing", "Typing");
    ASSERT_FALSE(HasFatalFailure());
    // A second tab, so that closing the website's tab leaves the window open.
    if (window_tabs() < 2) {
        const auto page_tab = active_tab()->id;
        ASSERT_TRUE(press_keys({ "Control_L+t" }));
        ASSERT_TRUE(eventually([&] { return active_tab() && active_tab()->id != page_tab; }));
        ASSERT_TRUE(back_to(page_tab));
    }
    // Each round closes the website's tab, brings it back with Ctrl+Shift+T, clicks into its
    // field and types as soon as the caret shows: every key arrives there, the first one too,
    // and the page is loaded once.
    for (const std::string word : { "abc", "xyz", "one", "two" }) {
        SCOPED_TRACE(word);
        ASSERT_TRUE(active_tab() && active_tab()->url == s_server->url("/typing"));
        const auto tabs = window_tabs();
        ASSERT_TRUE(press_keys({ "Control_L+w" }));
        ASSERT_TRUE(eventually([&] { return window_tabs() == tabs - 1; }));
        settle();
        const auto loads = s_server->requests_for("/typing").size();
        ASSERT_TRUE(press_keys({ "Control_L+Shift_L+t" }));
        ASSERT_TRUE(eventually([&] {
            return window_tabs() == tabs && active_tab() && active_tab()->url == s_server->url("/typing")
                && !active_tab()->loading;
        })) << "Ctrl+Shift+T did not bring the page back: "
            << tabs_now() << "; loads of the page " << s_server->requests_for("/typing").size() - loads;
        const auto tab = active_tab()->id;
        ASSERT_TRUE(eventually([&] { return page_field(tab) == "\"\""; })) << page_field(tab);
        const auto seen = page_keys();
        ASSERT_TRUE(click_page(tab));
        // The caret shows in the field before the user types.
        ASSERT_TRUE(eventually([&] { return page_answer(tab, "document.activeElement?.id ?? ''") == "\"field\""; }))
            << "the click did not put the caret into the page's field";
        ASSERT_TRUE(type_text(word));
        EXPECT_TRUE(eventually([&] { return page_field(tab) == js_string(word); })) << page_field(tab);
        EXPECT_TRUE(eventually([&] { return page_keys() == seen + word.size(); }))
            << page_keys() - seen << " keys reached the page";
        EXPECT_EQ(address_text(), js_string(s_server->url("/typing"))) << "keys reached the address field";
        EXPECT_EQ(s_server->requests_for("/typing").size(), loads + 1) << "the reopened page loaded more than once";
    }
}

// A second launch (`zuvo ADDRESS`) while a menu of the bar is open: its tab opens and the window
// comes forward over the menu. The bar must let go of the keyboard: the address typed next
// reached the field without its first letter, and loaded as another address.
TEST_F(KeyboardFocusEndToEnd, ASecondLaunchOverAnOpenMenuLeavesTheKeysToTheWindow)
{
    settle();
    auto help = menubar_item("Help");
    ASSERT_TRUE(help);
    ASSERT_TRUE(move_pointer_to(help->first, help->second));
    ASSERT_TRUE(quick_click_pointer(1));
    ASSERT_TRUE(eventually([] { return menu_on_screen("Show Shortcuts").has_value(); }))
        << "the Help menu never showed";

    const auto launched = s_server->url("/other");
    handle_second_launch(*s_platform, { "zuvo", launched }, std::filesystem::current_path().string());
    ASSERT_TRUE(eventually([&] {
        auto tab = active_tab();
        return tab && tab->url == launched && !tab->loading;
    })) << "the launched address never opened: "
        << address_and_tab();

    // The user closes whatever menu may still show, then types an address.
    ASSERT_TRUE(press_keys({ "Escape" }));
    open_form_page();
}

} // namespace
