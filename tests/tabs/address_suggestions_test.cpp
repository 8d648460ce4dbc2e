// The address-suggestions popup on the headless platform: who may show it and choose from
// it, which rows it is given, where it is laid, and what a choice loads.

#include "browser/address.h"
#include "commands/address_suggestions.h"
#include "services/address_suggestions.h"
#include "support/answered.h"
#include "support/later_answer.h"
#include "tab_fixture.h"
#include "windows.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace zuvo;
using namespace zuvo::commands;
using namespace zuvo::testing::answering;

namespace {

constexpr SecurityPopoverAnchor kField { 120, 10, 600, 30 };
constexpr const char* kEvent = "browser://address-suggestions";

AddressSuggestionRow row(std::string url, std::string title = "Title")
{
    return { std::move(url), std::move(title), "History" };
}

std::vector<AddressSuggestionRow> rows_of(std::size_t count)
{
    std::vector<AddressSuggestionRow> rows;
    for (std::size_t i = 0; i < count; ++i)
        rows.push_back(row("https://site" + std::to_string(i) + ".test/"));
    return rows;
}

class AddressSuggestions : public zuvo::testing::TabsWorld {
protected:
    Result<Json> control(const std::string& action, std::vector<AddressSuggestionRow> rows,
                         SecurityPopoverAnchor anchor = kField, std::uint64_t selected = 0,
                         const std::string& caller = "main")
    {
        Json listed = Json::array();
        for (const auto& row : rows)
            listed.push_back(to_json(row));
        Json args = { { "action", action },
                      { "anchor", to_json(anchor) },
                      { "rows", std::move(listed) },
                      { "selectedIndex", selected } };
        // A shown list answers once the popup's page has drawn it: the load of a view made for it
        // is raised here as the engine would.
        for (const auto& spec : zuvo::bridge::command_table()) {
            if (spec.name != "control_address_suggestions_popover")
                continue;
            zuvo::bridge::Payload payload;
            payload.value = std::move(args);
            auto [caught, later] = zuvo::testing::later_answer();
            auto c = ctx(caller);
            const auto made = app->requests("create_child_view").size();
            spec.invoke_later(spec, c, payload, later);
            const auto popup = "address-suggestions-" + caller;
            if (app->requests("create_child_view").size() > made && app->has_view(popup))
                app->raise_page_load(popup, app->view(popup)->url, platform::LoadEvent::Finished);
            if (!platform::run_loop_until([&] { return caught->done.load(); }, std::chrono::seconds(30)))
                return Error { "no answer" };
            return caught->answer;
        }
        return Error { "no such command" };
    }
    Result<Json> select(const std::string& caller, const std::string& url)
    {
        auto c = ctx(caller);
        return select_address_suggestion(c, url);
    }
    // On the screen: the window keeps its popup's view, hidden while no list shows.
    bool popup_open(const std::string& window = "main")
    {
        auto view = app->view("address-suggestions-" + window);
        return view && view->visible;
    }
};

TEST_F(AddressSuggestions, RefusedRequestsLeaveThePopupAsItWas)
{
    ASSERT_TRUE(control("show", rows_of(2)).ok());
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* name;
        std::string caller;
        std::string action;
        SecurityPopoverAnchor anchor;
        std::vector<AddressSuggestionRow> rows;
        const char* error;
    };
    const std::vector<Case> cases {
        { "page view caller", "page-a", "show", kField, rows_of(1),
          "Address suggestions require the trusted browser UI" },
        { "popup caller",
          "address-suggestions-main",
          "close",
          kField,
          {},
          "Address suggestions require the trusted browser UI" },
        { "unknown action", "main", "open", kField, rows_of(1), "Invalid address suggestions request" },
        { "nine rows", "main", "show", kField, rows_of(9), "Invalid address suggestions request" },
        { "nine rows, close", "main", "close", kField, rows_of(9), "Invalid address suggestions request" },
        { "width 0", "main", "show", { 1, 1, 0, 30 }, rows_of(1), "Invalid address suggestions request" },
        { "width 0, close", "main", "close", { 1, 1, 0, 30 }, {}, "Invalid address suggestions request" },
        { "negative height", "main", "show", { 1, 1, 30, -2 }, rows_of(1), "Invalid address suggestions request" },
        { "x not a number", "main", "close", { nan, 1, 30, 30 }, {}, "Invalid address suggestions request" },
        { "infinite y", "main", "show", { 1, inf, 30, 30 }, rows_of(1), "Invalid address suggestions request" },
        { "address with credentials",
          "main",
          "show",
          kField,
          { row("https://me:pw@bank.test/") },
          "Invalid address suggestions request" },
    };
    for (const auto& c : cases) {
        app->clear_requests();
        auto answer = control(c.action, c.rows, c.anchor, 0, c.caller);
        ASSERT_FALSE(answer.ok()) << c.name;
        EXPECT_EQ(answer.message(), c.error) << c.name;
        EXPECT_TRUE(popup_open()) << c.name;
        EXPECT_TRUE(app->requests().empty()) << c.name;
    }
}

TEST_F(AddressSuggestions, OnlyWebAddressesReachThePopup)
{
    // A bookmarked script must never be a row one click or Enter away.
    const std::vector<AddressSuggestionRow> offered {
        row("javascript:alert('popup')", "popup"), row("https://popup.test/", "Popup"),
        row("data:text/html,<b>popup</b>"),        row("file:///etc/passwd"),
        row("http://127.0.0.1:8080/popup"),        row("JavaScript:void(0)"),
        row("zuvo://localhost/index.html")
    };
    EXPECT_EQ(services::web_address_rows(offered),
              (std::vector<AddressSuggestionRow> { row("https://popup.test/", "Popup"),
                                                   row("http://127.0.0.1:8080/popup") }));

    ASSERT_TRUE(control("show", offered, kField, 1).ok());
    auto sent = payloads("address-suggestions-main", kEvent);
    // Sent with the show, and again once the popup's page has loaded and can hear it.
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0],
              R"({"rows":[{"source":"History","title":"Popup","url":"https://popup.test/"},)"
              R"({"source":"History","title":"Title","url":"http://127.0.0.1:8080/popup"}],"selectedIndex":1})");
    EXPECT_EQ(sent[1], sent[0]);

    // Nothing left to show closes it.
    ASSERT_TRUE(control("show", { row("javascript:alert(1)") }).ok());
    EXPECT_FALSE(popup_open());
}

TEST_F(AddressSuggestions, PopupIsAnUnfocusableViewBelowTheField)
{
    struct Case {
        SecurityPopoverAnchor anchor;
        std::size_t rows;
        platform::Rect frame;
    };
    const std::vector<Case> cases {
        { { 120, 10, 200, 30 }, 3, { 120, 45, 320, 156 } },
        { { 120, 10, 700, 30 }, 8, { 120, 45, 500, 396 } },
        { { 8.5, 40, 410, 28 }, 1, { 8.5, 73, 410, 60 } },
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(control("show", rows_of(c.rows), c.anchor).ok());
        auto view = app->view("address-suggestions-main");
        ASSERT_TRUE(view);
        EXPECT_EQ(view->bounds, c.frame);
        EXPECT_TRUE(view->visible);
    }
    auto view = app->view("address-suggestions-main");
    EXPECT_EQ(view->options.window_label, "main");
    EXPECT_EQ(view->options.kind, platform::ViewKind::Interface);
    EXPECT_FALSE(view->options.focus);
    EXPECT_FALSE(view->options.focusable);
    // Built once, with its first rows in the address; every show after moves and refills it.
    EXPECT_EQ(app->requests("create_child_view").size(), 1u);
    EXPECT_EQ(view->url,
              "zuvo://localhost/index.html?page=address-suggestions&owner=main&initial="
              "%7B%22rows%22%3A%5B%7B%22source%22%3A%22History%22%2C%22title%22%3A%22Title%22%2C%22url%22%3A%22https"
              "%3A%2F%2Fsite0.test%2F%22%7D%2C%7B%22source%22%3A%22History%22%2C%22title%22%3A%22Title%22%2C%22url%22"
              "%3A%22https%3A%2F%2Fsite1.test%2F%22%7D%2C%7B%22source%22%3A%22History%22%2C%22title%22%3A%22Title%22"
              "%2C%22url%22%3A%22https%3A%2F%2Fsite2.test%2F%22%7D%5D%2C%22selectedIndex%22%3A0%7D");
    // One for each show, and the newest again once the page had loaded.
    EXPECT_EQ(payloads("address-suggestions-main", kEvent).size(), 4u);
    // Raised on every show, above page views made since.
    EXPECT_EQ(app->requests("raise_view").size(), 3u);

    // Each window has its own; closing one leaves the other.
    ASSERT_TRUE(control("show", rows_of(1), kField, 0, "browser-window-2").ok());
    ASSERT_TRUE(control("close", {}).ok());
    EXPECT_FALSE(popup_open("main"));
    EXPECT_TRUE(popup_open("browser-window-2"));
    ASSERT_TRUE(control("close", {}).ok()) << "closing no popup succeeds";
    ASSERT_TRUE(control("show", {}, kField, 0, "browser-window-2").ok());
    EXPECT_FALSE(popup_open("browser-window-2"));
}

TEST_F(AddressSuggestions, ChoiceLoadsIntoTheOwnersActiveTabAndClosesThePopup)
{
    add_tab("a", "main", false);
    add_tab("b", "main", true);
    add_tab("c", "browser-window-2", true);
    ASSERT_TRUE(control("show", rows_of(2)).ok());

    ASSERT_TRUE(select("address-suggestions-main", "https://site1.test/").ok());
    EXPECT_EQ(tab("b").url, "https://site1.test/");
    EXPECT_TRUE(tab("b").loading);
    EXPECT_EQ(app->view("page-b")->url, "https://site1.test/");
    EXPECT_EQ(tab("a").url, "https://a.test/");
    EXPECT_EQ(tab("c").url, "https://c.test/");
    EXPECT_FALSE(popup_open());
    EXPECT_NE(session_text().find("https://site1.test/"), std::string::npos);
    // Its window hears what was taken, before the snapshot that shows the address loading, so
    // that it lets its list and field go as after Enter.
    EXPECT_EQ(payloads("main", "browser://address-suggestion-chosen"),
              std::vector<std::string> { "\"https://site1.test/\"" });
    auto order = app->events_to("main");
    auto at = [&](const char* name) {
        return std::find_if(order.begin(), order.end(), [&](const auto& e) { return e.name == name; }) - order.begin();
    };
    EXPECT_LT(at("browser://address-suggestion-chosen"), at("browser://tabs-changed"));
    EXPECT_TRUE(payloads("browser-window-2", "browser://address-suggestion-chosen").empty());

    // Text the address rule makes a search loads the search, and the window hears that address.
    ASSERT_TRUE(select("address-suggestions-main", "two words").ok());
    const std::string search = "https://" + std::string(web_search_host) + "/search?q=two+words";
    EXPECT_EQ(tab("b").url, search);
    const auto chosen = payloads("main", "browser://address-suggestion-chosen");
    ASSERT_FALSE(chosen.empty());
    EXPECT_EQ(chosen.back(), "\"" + search + "\"");
}

TEST_F(AddressSuggestions, ChoicesRefused)
{
    add_tab("p", "main", true);
    add_tab("q", "browser-window-2", false);
    struct Case {
        const char* name;
        std::string caller;
        std::string url;
        const char* error;
    };
    const std::vector<Case> cases {
        { "interface caller", "main", "https://x.test/", "Only the address suggestions popup can select a result" },
        { "page caller", "page-p", "https://x.test/", "Only the address suggestions popup can select a result" },
        { "short prefix", "address-suggestion", "https://x.test/",
          "Only the address suggestions popup can select a result" },
        { "popup of a page view", "address-suggestions-page-p", "https://x.test/", "Invalid browser window" },
        { "popup of nothing", "address-suggestions-", "https://x.test/", "Invalid browser window" },
        { "script address", "address-suggestions-main", "javascript:alert(1)",
          "Only HTTP(S) URLs without embedded credentials are allowed" },
        { "empty address", "address-suggestions-main", "  ", "Enter a web address or search term" },
        { "window without an active tab", "address-suggestions-browser-window-2", "https://x.test/",
          "No active tab is available" },
    };
    for (const auto& c : cases) {
        auto answer = select(c.caller, c.url);
        ASSERT_FALSE(answer.ok()) << c.name;
        EXPECT_EQ(answer.message(), c.error) << c.name;
    }
    EXPECT_EQ(tab("p").url, "https://p.test/");
    EXPECT_EQ(tab("q").url, "https://q.test/");
}

TEST_F(AddressSuggestions, ClosingTheWindowClosesItsPopup)
{
    ASSERT_TRUE(control("show", rows_of(1), kField, 0, "browser-window-2").ok());
    close_browser_window_tabs(*app, state, "browser-window-2");
    EXPECT_FALSE(popup_open("browser-window-2"));
}

} // namespace

// What the popup's page is asked: whether it has drawn the rows it holds.
bool asks_for_drawn_rows(const platform::HeadlessPlatform::ScriptRequest& request)
{
    return request.label == "address-suggestions-main"
        && request.script.find("__ZUVO_ROWS_DRAWN__") != std::string::npos;
}

// The popup comes on the screen only once its page has drawn the rows, and the callers hear of
// it only once the screen shows them and the window has handled the keys typed before: an Enter
// handled before that answer sends the typed text, not a row nobody saw.
TEST_F(AddressSuggestions, ThePopupShowsAndAnswersOnlyOnceItsPageHasDrawnTheRows)
{
    const std::string popup = "address-suggestions-main";
    int answered = 0;
    auto show = [&](std::size_t rows, std::uint64_t selected) {
        return services::control_suggestions_popup(*app, "main", "show", { 120, 10, 600, 30 }, rows_of(rows), selected,
                                                   [&] { ++answered; });
    };
    // The page holds its answer, as a page still drawing does.
    bool page_answers = false;
    app->set_script_hang([&](const auto& request) { return asks_for_drawn_rows(request) && !page_answers; });

    ASSERT_TRUE(show(1, 0).ok());
    ASSERT_TRUE(show(3, 2).ok());
    auto view = app->view(popup);
    ASSERT_TRUE(view);
    EXPECT_FALSE(view->visible) << "a view made for the rows shows before its page drew them";
    // Loaded, it is sent the latest rows again and asked to say when it has drawn them.
    const auto sent_before = payloads(popup, kEvent).size();
    app->raise_page_load(popup, view->url, platform::LoadEvent::Finished);
    auto sent = payloads(popup, kEvent);
    ASSERT_EQ(sent.size(), sent_before + 1);
    EXPECT_EQ(parse_json(sent.back())->at("selectedIndex"), 2);
    ASSERT_EQ(app->requests("call_async_script").size(), 1u);
    app->run_due_work();
    EXPECT_FALSE(app->view(popup)->visible);
    EXPECT_EQ(answered, 0) << "answered before the page had drawn the rows";

    // Newer rows while it draws: the page's answer for them shows the popup; the callers hear of
    // it after the screen has it, once the keys typed so far are handled.
    page_answers = true;
    app->clear_requests();
    ASSERT_TRUE(show(2, 1).ok());
    ASSERT_TRUE(platform::run_loop_until([&] { return answered == 3; }, std::chrono::seconds(30)));
    EXPECT_TRUE(app->view(popup)->visible);
    const auto asked = request_index("call_async_script", popup);
    const auto shown = request_index("set_view_visible", popup);
    const auto drawn = request_index("after_view_drawn", popup);
    const auto keys = request_index("after_keys_so_far", "main");
    ASSERT_GE(asked, 0);
    EXPECT_LT(asked, shown);
    EXPECT_LT(shown, drawn);
    EXPECT_LT(drawn, keys);

    // Hidden, not closed: the next rows go to the same view, which shows them once drawn.
    app->clear_requests();
    ASSERT_TRUE(control("close", {}).ok());
    EXPECT_FALSE(popup_open());
    EXPECT_TRUE(app->has_view(popup));
    ASSERT_TRUE(show(1, 0).ok());
    EXPECT_FALSE(app->view(popup)->visible);
    ASSERT_TRUE(platform::run_loop_until([&] { return answered == 4; }, std::chrono::seconds(30)));
    EXPECT_TRUE(popup_open());
    EXPECT_TRUE(app->requests("create_child_view").empty());

    // A page that cannot answer (its process ended) has its view made again for the next rows;
    // the caller waiting meanwhile hears once the new one shows them.
    app->set_script_responder([](const auto& request) -> Result<std::string> {
        if (asks_for_drawn_rows(request))
            return Error { "the web process went away" };
        return std::string();
    });
    ASSERT_TRUE(show(2, 0).ok());
    ASSERT_TRUE(platform::run_loop_until([&] { return !app->has_view(popup); }, std::chrono::seconds(30)));
    app->run_due_work();
    EXPECT_EQ(answered, 4);
    app->set_script_responder(nullptr);
    ASSERT_TRUE(show(3, 0).ok());
    ASSERT_TRUE(app->has_view(popup));
    EXPECT_FALSE(app->view(popup)->visible);
    app->raise_page_load(popup, app->view(popup)->url, platform::LoadEvent::Finished);
    ASSERT_TRUE(platform::run_loop_until([&] { return answered == 6; }, std::chrono::seconds(30)));
    EXPECT_TRUE(popup_open());
}

// A press on a row hides the list before the address loads: it is not left over the page, nor
// shown again over another tab.
TEST_F(AddressSuggestions, AChoiceHidesTheListAtOnce)
{
    add_tab("b", "main", true);
    ASSERT_TRUE(control("show", rows_of(2)).ok());
    ASSERT_TRUE(popup_open());
    app->clear_requests();
    ASSERT_TRUE(select("address-suggestions-main", "https://site1.test/").ok());
    EXPECT_FALSE(popup_open());
    const auto hidden = request_index("set_view_visible", "address-suggestions-main");
    ASSERT_GE(hidden, 0);
    EXPECT_LT(hidden, request_index("load_url", "page-b"));
}
