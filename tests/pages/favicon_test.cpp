// get_tab_favicon on the headless platform with a real database file and a loopback HTTP
// server holding the icons: what is fetched, what is stored, what the windows hear, and
// that a private tab leaves nothing behind.

#include "browser/database.h"
#include "browser/favicon_rules.h"
#include "browser/icon_image.h"
#include "commands/navigation.h"
#include "support/http_server.h"
#include "support/icon_samples.h"
#include "support/later_answer.h"
#include "support/table_call.h"
#include "tabs/tab_fixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <tuple>
#include <thread>

using namespace zuvo;
using namespace std::chrono_literals;
using zuvo::testing::HttpRequest;
using zuvo::testing::HttpResponse;
using zuvo::testing::HttpServer;

namespace {

using zuvo::testing::data_url;
using zuvo::testing::sample_png;
using zuvo::testing::svg_bomb;

// Small enough to be its own copy.
const std::string kPng = sample_png(16, 16);

// Runs the icon command against a real database file and a loopback server, to see what is
// fetched, stored and announced. A test sets icon_answer, the address the page's script will
// report, adds a tab and calls favicon(). It then compares the command's answer with three traces:
// the database row for the page's address, the requests the server received and the events sent to
// the main window. The database must be in place before the command is called, so SetUp opens it.
class Favicons : public zuvo::testing::TabsWorld {
protected:
    void SetUp() override
    {
        TabsWorld::SetUp();
        auto db = BrowserDatabase::open((dir / "browser.sqlite").string());
        ASSERT_TRUE(db.ok()) << db.message();
        state.database.lock()->emplace(std::move(db).value());
        // The responder reads icon_answer at each call, so a test changes the page's answer by
        // assigning the member, without installing a new responder.
        app->set_script_responder([this](const platform::HeadlessPlatform::ScriptRequest&) -> Result<std::string> {
            // The script's result is JSON text: an empty icon_answer arrives as two quote
            // characters, which is not the same as no text at all.
            return Json(icon_answer).dump();
        });
    }

    // Calls the command by name with JSON arguments, so the argument name "tabId" is covered too.
    // The caller defaults to the main window; a page label tests the refusal.
    Result<Json> favicon(const std::string& tab_id, const std::string& caller = "main")
    {
        return zuvo::testing::call_command("get_tab_favicon", ctx(caller), { { "tabId", tab_id } });
    }

    // Empty when the page has no row; a failed lookup is reported as a test failure as well.
    // Callers that write row(...)-> directly need the row to exist, because reading through an
    // empty optional is undefined.
    std::optional<CachedFavicon> row(const std::string& page_url)
    {
        auto db = state.database.lock();
        auto cached = (*db)->favicon(page_url);
        EXPECT_TRUE(cached.ok()) << cached.message();
        return cached.ok() ? cached.value() : std::nullopt;
    }

    std::size_t events(const std::string& name) { return payloads("main", name).size(); }

    // A new fixture is made for each test, so the request counts start from zero.
    HttpServer server;
    std::string icon_answer;
};

TEST_F(Favicons, SameOriginIconIsFetchedOnceAndStoredAsACopy)
{
    server.route("/img/i.png", HttpResponse { 200, "image/png", {}, kPng });
    const auto page = server.url("/page");
    add_tab("tab-1", "main", true, false, page);
    icon_answer = server.url("/img/i.png");

    auto answer = favicon("tab-1");
    ASSERT_TRUE(answer.ok()) << answer.message();
    // The answer is the icon's address even though a copy was stored; the copy is found in the
    // row.
    EXPECT_EQ(answer.value(), Json(icon_answer));
    auto cached = row(page);
    ASSERT_TRUE(cached);
    EXPECT_EQ(cached->icon_url, icon_answer);
    EXPECT_EQ(cached->mime_type, "image/png");
    EXPECT_EQ(cached->data_url, data_url("image/png", kPng));
    // The event is delivered through the app's loop, so it is waited for. The wait's result can be
    // ignored because the exact count is checked next.
    app->run_until([&] { return events("browser://history-changed") > 0; }, 5s);
    EXPECT_EQ(events("browser://history-changed"), 1u);
    // The icon script reads the page from the browser's isolated world.
    EXPECT_EQ(app->scripts().back().world, platform::ScriptWorld::Browser);

    // Asked again for the same icon: nothing is fetched, stored or sent.
    EXPECT_EQ(favicon("tab-1").value(), Json(icon_answer));
    // The count is for both calls together, so one request means the second was served without the
    // network.
    EXPECT_EQ(server.requests_for("/img/i.png").size(), 1u);
    EXPECT_EQ(events("browser://history-changed"), 1u);

    // A bookmarked page's new icon reaches its bookmark in the windows' tree. The events go out
    // in order: the one tree sent is this page's, the first page (no bookmark's) sent none.
    const auto marked = server.url("/marked");
    // The lock lasts only for this statement, so it is free again when the command needs the
    // database.
    ASSERT_TRUE((*state.database.lock())->save_bookmarks({ BookmarkNode::bookmark("b1", "Marked", marked) }).ok());
    add_tab("tab-2", "main", false, false, marked);
    ASSERT_TRUE(favicon("tab-2").ok());
    app->run_until([&] { return events("browser://bookmarks-changed") > 0; }, 5s);
    // ASSERT, because back() below needs at least one payload.
    ASSERT_EQ(events("browser://bookmarks-changed"), 1u);
    auto tree = parse_json(payloads("main", "browser://bookmarks-changed").back());
    ASSERT_TRUE(tree.ok()) << tree.message();
    // A missing "favicon" key reads as an empty string, which fails the comparison instead of
    // throwing.
    EXPECT_EQ(tree->at(0).value("favicon", ""), data_url("image/png", kPng));
}

TEST_F(Favicons, APageThatNeverAnswersHoldsNoThreadAndLeavesNoRow)
{
    const auto page = server.url("/page");
    add_tab("tab-1", "main", true, false, page);
    app->set_script_hang([](const platform::HeadlessPlatform::ScriptRequest&) { return true; });
    auto [caught, later] = zuvo::testing::later_answer();
    // Called directly and not through favicon(), which returns an answer and so could not show one
    // still pending. Reaching the next line already proves that the command did not wait for the
    // script.
    commands::get_tab_favicon(ctx("main"), later, "tab-1");
    app->run_until([] { return false; }, 200ms);
    EXPECT_FALSE(caught->done.load());
    // Releasing the hung scripts ends them without a result, and the command reports that as an
    // error rather than staying silent.
    app->release_hung_scripts();
    ASSERT_TRUE(app->run_until([&] { return caught->done.load(); }, 5s));
    EXPECT_EQ(caught->answer.message(), "channel is empty and sending half is closed");
    EXPECT_FALSE(row(page));
    // The icon's address never arrived, so there was nothing to fetch.
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(Favicons, AnswersThatGiveNoCopy)
{
    // The redirect carries a valid PNG with the right type, so its status alone is what rules it
    // out. The 404 is built the same way.
    server.route("/moved.ico", HttpResponse { 301, "image/png", { { "Location", "/real.ico" } }, kPng });
    server.route("/real.ico", HttpResponse { 200, "image/png", {}, kPng });
    server.route("/missing.ico", HttpResponse { 404, "image/png", {}, kPng });
    server.route("/html.ico", HttpResponse { 200, "text/html", {}, kPng });
    // The type is compared with its case: "Image/PNG" gives no copy where "image/png" does.
    server.route("/upper.ico", HttpResponse { 200, "Image/PNG", {}, kPng });
    server.route("/untyped.ico", HttpResponse { 200, "", {}, kPng });
    server.route("/empty.ico", HttpResponse { 200, "image/png", {}, "" });
    // One byte over the limit, the smallest size that breaks it.
    server.route("/big.ico", HttpResponse { 200, "image/png", {}, std::string(kFaviconByteLimit + 1, 'x') });
    // A small valid image under a declared length of ten million bytes: the declaration is enough
    // to refuse it.
    server.route("/claims-big.ico", HttpResponse { 200, "image/png", { { "Content-Length", "10000000" } }, kPng });
    struct Case {
        const char* path;
        std::size_t requests;
    } cases[] = {
        { "/moved.ico", 1 },   { "/missing.ico", 1 }, { "/html.ico", 1 }, { "/upper.ico", 1 },
        { "/untyped.ico", 1 }, { "/empty.ico", 1 },   { "/big.ico", 1 },  { "/claims-big.ico", 1 },
    };
    int n = 0;
    for (const auto& c : cases) {
        // Each case has its own tab and page address, "tab-1" with "/page1" and so on, so a row
        // left by one case cannot answer for the next.
        const std::string id = "tab-" + std::to_string(++n);
        const auto page = server.url("/page" + std::to_string(n));
        add_tab(id, "main", false, false, page);
        icon_answer = server.url(c.path);
        auto answer = favicon(id);
        ASSERT_TRUE(answer.ok()) << c.path << ": " << answer.message();
        EXPECT_EQ(answer.value(), Json(icon_answer));
        auto cached = row(page);
        // The row exists without a copy: the icon's address is remembered even when its image
        // could not be used.
        ASSERT_TRUE(cached) << c.path;
        EXPECT_EQ(cached->icon_url, icon_answer);
        EXPECT_FALSE(cached->data_url) << c.path;
        EXPECT_FALSE(cached->mime_type) << c.path;
        EXPECT_EQ(server.requests_for(c.path).size(), c.requests) << c.path;
    }
    // The redirect was not followed, and no copy means no history or bookmarks event.
    EXPECT_TRUE(server.requests_for("/real.ico").empty());
    EXPECT_EQ(events("browser://history-changed"), 0u);
    EXPECT_EQ(events("browser://bookmarks-changed"), 0u);
}

TEST_F(Favicons, LargeImagesAreStoredScaledDownAndSvgNeverAtAll)
{
    // A PNG sent as an icon type. The row below says "image/png", so the stored type describes the
    // browser's copy and not the server's header.
    server.route("/full.ico", HttpResponse { 200, "image/x-icon", {}, sample_png(512, 512) });
    server.route("/i.svg", HttpResponse { 200, "image/svg+xml; charset=utf-8", {}, svg_bomb() });
    // The same SVG labelled as PNG: the content has to be checked, since the header would let it
    // through.
    server.route("/svg-as.png", HttpResponse { 200, "image/png", {}, svg_bomb() });
    add_tab("tab-1", "main", true, false, server.url("/a"));
    add_tab("tab-2", "main", false, false, server.url("/b"));
    add_tab("tab-3", "main", false, false, server.url("/c"));
    icon_answer = server.url("/full.ico");
    ASSERT_TRUE(favicon("tab-1").ok());
    EXPECT_EQ(row(server.url("/a"))->mime_type, "image/png");
    // The expected value is the sample drawn at kIconSide, so the scaled copy has to match it byte
    // for byte.
    EXPECT_EQ(row(server.url("/a"))->data_url, data_url("image/png", sample_png(kIconSide, kIconSide)));
    for (auto [tab, page, path] :
         { std::tuple { "tab-2", "/b", "/i.svg" }, std::tuple { "tab-3", "/c", "/svg-as.png" } }) {
        icon_answer = server.url(path);
        EXPECT_EQ(favicon(tab).value(), Json(icon_answer));
        // Both were requested once, so they were turned down after the download and not because of
        // their address.
        EXPECT_EQ(server.requests_for(path).size(), 1u);
        EXPECT_FALSE(row(server.url(page))->data_url) << path;
    }
}

TEST_F(Favicons, OtherOriginsAndDataAddressesAreNeverFetched)
{
    // A second server on the same host has another port, which is enough to make it another
    // origin.
    HttpServer other;
    other.route("/i.png", HttpResponse { 200, "image/png", {}, kPng });
    add_tab("tab-1", "main", true, false, server.url("/page"));
    icon_answer = other.url("/i.png");
    EXPECT_EQ(favicon("tab-1").value(), Json(icon_answer));
    EXPECT_TRUE(other.requests().empty());
    // The foreign icon's address is still stored; just the image is left out.
    EXPECT_EQ(row(server.url("/page"))->icon_url, icon_answer);
    EXPECT_FALSE(row(server.url("/page"))->data_url);

    // An icon given as data is answered, and stored, as the browser's copy of its image.
    const auto copy = data_url("image/png", sample_png(kIconSide, kIconSide));
    add_tab("tab-2", "main", false, false, server.url("/data"));
    // A 100 by 100 image is answered at kIconSide, so the page's own bytes are not passed on.
    icon_answer = data_url("image/png", sample_png(100, 100));
    EXPECT_EQ(favicon("tab-2").value(), Json(copy));
    EXPECT_EQ(row(server.url("/data"))->data_url, copy);
    EXPECT_EQ(row(server.url("/data"))->mime_type, "image/png");
    EXPECT_EQ(favicon("tab-2").value(), Json(copy)); // from the stored row
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(Favicons, AnSvgGivenAsDataIsNeverAnsweredNorStored)
{
    add_tab("tab-1", "main", true, false, server.url("/page"));
    add_tab("tab-2", "main", false, true, server.url("/private"));
    // Once with its real type and once posing as PNG; both must come back as an empty answer.
    for (const auto& svg : { data_url("image/svg+xml", svg_bomb()), data_url("image/png", svg_bomb()) }) {
        icon_answer = svg;
        // The failure text is cut to 30 characters, enough to tell the two types apart without
        // printing the image.
        EXPECT_EQ(favicon("tab-1").value(), Json("")) << svg.substr(0, 30);
        EXPECT_FALSE(row(server.url("/page"))->data_url);
        EXPECT_EQ(favicon("tab-2").value(), Json(""));
    }
    // A private tab's raster icon given as data shows, as the browser's copy, and is not stored.
    icon_answer = data_url("image/png", kPng);
    // The 16 by 16 sample is its own copy, so the answer equals what the page gave. A larger image
    // would come back changed.
    EXPECT_EQ(favicon("tab-2").value(), Json(icon_answer));
    EXPECT_FALSE(row(server.url("/private")));
    // The public tab did get a row, but a row without a copy sends no event.
    EXPECT_EQ(events("browser://history-changed"), 0u);
}

TEST_F(Favicons, AnIconThatAnswersTooSlowlyGivesNoCopyWithinTheLimit)
{
    std::atomic<bool> release { false };
    server.route("/slow.ico", [&](const HttpRequest&) {
        // Up to 100 waits of 100 ms, about 10 s in all. An answer in under 9 s therefore means
        // that the command stopped waiting by itself.
        for (int i = 0; i < 100 && !release; ++i)
            std::this_thread::sleep_for(100ms);
        return HttpResponse { 200, "image/png", {}, kPng };
    });
    add_tab("tab-1", "main", true, false, server.url("/page"));
    icon_answer = server.url("/slow.ico");
    const auto started = std::chrono::steady_clock::now();
    auto answer = favicon("tab-1");
    const auto waited = std::chrono::steady_clock::now() - started;
    release = true;
    // The exchange gave up at its limit, long before the server would have answered.
    EXPECT_LT(waited, 9s);
    ASSERT_TRUE(answer.ok()) << answer.message();
    // Running out of time is not an error for the caller: the address is answered as usual and the
    // row has no copy.
    EXPECT_EQ(answer.value(), Json(icon_answer));
    EXPECT_FALSE(row(server.url("/page"))->data_url);
}

TEST_F(Favicons, PrivateTabsAndTabsWithoutAnAddressLeaveNoRow)
{
    server.route("/i.png", HttpResponse { 200, "image/png", {}, kPng });
    // The icon has the page's origin and a working route, so the private flag is the one reason
    // left for not fetching it.
    add_tab("tab-1", "main", true, true, server.url("/secret"));
    icon_answer = server.url("/i.png");
    EXPECT_EQ(favicon("tab-1").value(), Json(icon_answer));
    EXPECT_FALSE(row(server.url("/secret")));
    EXPECT_TRUE(server.requests().empty());

    // Put into the tab list by hand with an empty address. The view is then created under the
    // label "page-tab-2", because the icon script needs a view to run in.
    state.tabs.lock()->push_back(TabState::new_in_window("tab-2", "", false, false, "main"));
    platform::ChildViewOptions view;
    view.label = "page-tab-2";
    view.window_label = "main";
    ASSERT_TRUE(app->create_child_view(view).ok());
    EXPECT_EQ(favicon("tab-2").value(), Json(icon_answer));
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(Favicons, RefusalsAndFailures)
{
    add_tab("tab-1", "main", true, false, "https://a.test/");
    add_tab("tab-9", "browser-window-2", true, false, "https://b.test/");
    icon_answer = "https://a.test/favicon.ico";
    // Refused although the page asks about its own tab: the command depends on the kind of caller
    // first.
    EXPECT_EQ(favicon("tab-1", "page-tab-1").message(), "Favicons are only available to the trusted browser UI");
    EXPECT_EQ(favicon("tab-9").message(), "That tab does not belong to this browser window");
    // The page declares nothing and is not a web page: nothing is looked up.
    icon_answer = "";
    EXPECT_EQ(favicon("tab-1").value(), Json(""));
    EXPECT_FALSE(row("https://a.test/"));
    // An answer that is not a JSON string.
    app->set_script_responder(
        [](const platform::HeadlessPlatform::ScriptRequest&) -> Result<std::string> { return std::string(); });
    // The responder now returns no text at all, which is not valid JSON, so the command fails
    // instead of answering with an empty icon.
    EXPECT_FALSE(favicon("tab-1").ok());
    // Without a database the sentence of the database.
    app->set_script_responder([](const platform::HeadlessPlatform::ScriptRequest&) -> Result<std::string> {
        return std::string("\"https://a.test/favicon.ico\"");
    });
    // Empties the holder that SetUp filled. The responder above gives a well-formed address, so
    // the database is the first thing to fail.
    state.database.lock()->reset();
    EXPECT_EQ(favicon("tab-1").message(), "Browser database is unavailable");
}

} // namespace
