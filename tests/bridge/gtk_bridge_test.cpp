// The bridge on the real GTK platform under Xvfb: the interface document under its
// policy, a call from the interface through the whole road, an asynchronous call settled
// from the worker pool, and a website on 127.0.0.1 refused an interface command.

#include "bridge.h"
#include "config/access_rules.h"
#include "config/asset_server.h"
#include "core/main_thread.h"
#include "loopback_server.h"
#include "platform/gtk/gtk_platform.h"
#include "support/folders.h"

#include <glib.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <chrono>
#include <filesystem>
#include <thread>

using namespace zuvo;
using namespace std::chrono_literals;

namespace {

// Drives the default GLib main context from the calling thread until done() holds or the limit has
// passed. The condition is tested before the clock, so one that is already true returns without
// turning the loop. Waits may nest: invoke_from's condition calls eval, which waits here again,
// and the outer deadline is looked at only between two calls of done(), so an outer wait can last
// longer than its limit.
bool turn_until(const std::function<bool()>& done, std::chrono::milliseconds limit = 20s)
{
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        // The iteration does not block and reports whether it dispatched anything. The thread
        // sleeps only when nothing was pending, so a busy loop drains at full speed and an idle
        // one does not spin.
        if (!g_main_context_iteration(nullptr, FALSE))
            std::this_thread::sleep_for(2ms);
    }
    return true;
}

template<typename T>
T or_default(Result<T> r, T fallback)
{
    // An error becomes the fallback, so a comparison with the expected text fails or a wait goes
    // on, and value() is not called on a failed result.
    return r.ok() ? std::move(r).value() : fallback;
}

std::string sha256_source(const std::string& text)
{
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
    // The 32 digest bytes encode to 44 characters and a terminating zero, which fits in 64. With
    // the quotes and the prefix the source is 8 + 44 + 1 = 53 characters long.
    unsigned char b64[64] = {};
    EVP_EncodeBlock(b64, digest, SHA256_DIGEST_LENGTH);
    return "'sha256-" + std::string(reinterpret_cast<char*>(b64)) + "'";
}

// Reports the thread at the moment the command body runs, so the answer shows whether the Runs
// value of its table entry was honoured.
Result<Json> where_it_ran(CommandContext&)
{
    return Json(is_main_thread() ? "main thread" : "worker");
}

Result<Json> echo_text(CommandContext&, std::string text)
{
    return Json(std::move(text));
}

// Everything the suite shares. It lives on the heap so the objects passed by reference to the
// dispatcher keep their addresses. The dispatcher is declared last and so would be destroyed
// before the app, state, table and rules it was built from.
struct World {
    std::filesystem::path dir;
    std::unique_ptr<LoopbackServer> server;
    std::unique_ptr<platform::Platform> app;
    std::unique_ptr<BrowserState> state;
    std::vector<bridge::CommandSpec> table;
    std::vector<config::Permission> permissions;
    std::vector<config::Capability> capabilities;
    std::optional<config::AccessRules> rules;
    std::unique_ptr<bridge::Dispatcher> dispatcher;
};

// Stays null until the suite's setup has passed its last assertion; SetUp and TearDownTestSuite
// both rely on that.
World* g_world = nullptr;
const std::string kAppScript = "window.allowedRan = true;";

class GtkBridgeTest : public ::testing::Test {
protected:
    // Builds one platform, one window and one interface document for the whole suite. Tests
    // therefore see what earlier ones left behind and must restore what they change, such as an
    // extra child view.
    static void SetUpTestSuite()
    {
        auto* w = new World;
        // mkdtemp writes the chosen name over the X characters, so the pattern has to be a
        // writable array, not a pointer to a literal.
        char pattern[] = "/tmp/zuvo-bridge-gtk-XXXXXX";
        w->dir = ::mkdtemp(pattern);
        w->server = std::make_unique<LoopbackServer>(std::map<std::string, LoopbackServer::Page> {
            { "/page.html", { "text/html", "<!doctype html><title>Page</title><p>a website</p>" } },
            { "/remote.js", { "text/javascript", "window.remoteRan = true;" } },
            { "/away.html", { "text/html", "<title>away</title>" } },
        });
        auto app = platform::create_gtk_platform(
            { .data_dir = w->dir / "data", .cache_dir = w->dir / "cache", .quit_on_last_window_closed = false });
        ASSERT_TRUE(app.ok()) << app.message();
        w->app = std::move(app).value();
        w->state = std::make_unique<BrowserState>();

        // The shipped table and rules plus one probe command that says where it ran.
        auto shipped = bridge::command_table();
        // The shipped table is copied into a vector so the probes can be appended; the permissions
        // and capabilities below are extended in the same way. A probe needs all three entries: a
        // command, a permission naming it and a capability granting that permission.
        w->table.assign(shipped.begin(), shipped.end());
        w->table.push_back(bridge::command<&where_it_ran>("probe_where", bridge::Runs::Pool, bridge::kState, "text"));
        w->table.push_back(bridge::command<&echo_text>("probe_echo", bridge::Runs::Main, bridge::kNoImplicit, "text",
                                                       bridge::Arg<std::string> { "text" }));
        auto perms = config::permissions();
        w->permissions.assign(perms.begin(), perms.end());
        w->permissions.push_back({ "probe", { "probe_where", "probe_echo" } });
        auto caps = config::capabilities();
        w->capabilities.assign(caps.begin(), caps.end());
        // Only the label main is granted the probes. The website test relies on this when it
        // expects probe_where to be refused for page-tab-1.
        w->capabilities.push_back(
            { .identifier = "probe", .webview_label_patterns = { "main" }, .permissions = { "probe" } });
        w->rules = config::AccessRules::build(w->capabilities, w->permissions).value();
        w->dispatcher = std::make_unique<bridge::Dispatcher>(*w->app, *w->state, w->table, *w->rules);
        w->dispatcher->install();

        // An interface document with one allowed module script, one inline script without a
        // hash and one script from a website.
        std::string document = "<!doctype html><html><head><meta charset=\"utf-8\"><title>Zuvo</title>"
                               "<script>window.inlineRan = true;</script>"
                               "<script src=\""
            + w->server->url("/remote.js")
            + "\"></script>"
              "<script type=\"module\" src=\"/assets/app.js\"></script>"
              "</head><body><div id=\"root\"></div></body></html>";
        // Both lambdas below hold this pointer, so the map lives as long as the asset source, well
        // after this function has returned.
        auto files = std::make_shared<std::map<std::string, std::string>>(
            std::map<std::string, std::string> { { "/index.html", document }, { "/assets/app.js", kAppScript } });
        config::AssetSource source;
        source.has = [files](std::string_view key) { return files->contains(std::string(key)); };
        // at() throws for an unknown key, so a key has to be one that has() accepts.
        source.contents = [files](std::string_view key) -> Result<std::string> { return files->at(std::string(key)); };
        // Hashes the same constant that is served as /assets/app.js, so editing the script keeps
        // policy and file in step.
        source.script_hashes = { sha256_source(kAppScript) };
        w->app->set_asset_provider(config::make_asset_provider(std::move(source)));

        // The asset provider is already set here, so the window's first load can find its
        // document.
        ASSERT_TRUE(w->app->create_window({ .label = "main" }).ok());
        g_world = w;
    }

    // Takes things down in dependency order: the window, the invoke handler, the dispatcher, the
    // platform and last the folder they used.
    static void TearDownTestSuite()
    {
        if (!g_world)
            return;
        (void)g_world->app->close_window("main");
        // Closing needs turns of the main loop to finish, so the loop runs until no window label
        // is left, or for five seconds at most.
        turn_until([] { return g_world->app->window_labels().empty(); }, 5s);
        // The platform lets go of its handler before the dispatcher is destroyed, so a late call
        // has no dead object to reach.
        g_world->app->set_invoke_handler(nullptr);
        g_world->dispatcher.reset();
        g_world->app.reset();
        // WebKit's network process may still be writing its last files there.
        const auto left = zuvo::testing::remove_test_folder(g_world->dir);
        EXPECT_EQ(left, "");
        delete g_world;
        g_world = nullptr;
    }

    // A fatal failure here makes GoogleTest skip the test body, so no test dereferences a null
    // world after a failed setup.
    void SetUp() override { ASSERT_NE(g_world, nullptr); }

    platform::Platform& app() { return *g_world->app; }

    // Makes the asynchronous script evaluation synchronous. It returns the error if the evaluation
    // could not start, an error of its own after the 20 second limit, or else the script's result.
    // A value comes back as JSON text, so the string complete arrives with its quotes.
    Result<std::string> eval(const std::string& label, const std::string& script,
                             platform::ScriptWorld world = platform::ScriptWorld::Browser)
    {
        // The callback shares ownership of this slot, so an answer that arrives after the wait has
        // given up still writes to live memory. An empty optional means there is no answer yet.
        auto answer = std::make_shared<std::optional<Result<std::string>>>();
        auto status = app().evaluate_script(
            label, script, [answer](Result<std::string> r) { *answer = std::move(r); }, world);
        if (!status.ok())
            return status.error();
        if (!turn_until([&] { return answer->has_value(); }))
            return Error { "script never answered" };
        return std::move(**answer);
    }

    // Calls a command from a web view's bridge, as its scripts would, and waits for the answer:
    // {"ok":true,"v":value} or {"ok":false,"e":text}.
    Json invoke_from(const std::string& label, const std::string& command, const std::string& args_json)
    {
        // The counter runs across tests because window.__calls lives on in the main document; a
        // reused id would find the outcome of an older call.
        static int next = 0;
        std::string id = std::to_string(++next);
        // The settled promise is stored in the page for polling, and the closing 0 keeps the
        // promise from being the completion value. Undefined becomes null because JSON.stringify
        // would drop the v key. The args text is pasted in as a JavaScript expression, so it must
        // be valid JSON already.
        std::string start = "window.__calls = window.__calls || {};"
                            "window.__ZUVO__.invoke("
            + to_compact_json(Json(command)) + ", " + args_json
            + ")"
              ".then(v => { window.__calls["
            + id
            + "] = { ok: true, v: v === undefined ? null : v }; },"
              " e => { window.__calls["
            + id + "] = { ok: false, e: e }; }); 0";
        auto started = eval(label, start);
        if (!started.ok())
            return Json { { "ok", false }, { "e", "could not start: " + started.message() } };
        // Remains null if the call does not settle in time, which then fails the caller's
        // comparison.
        Json outcome;
        turn_until([&] {
            auto text = eval(label, "JSON.stringify(window.__calls[" + id + "] || null)");
            if (!text.ok())
                return false;
            // Two layers of JSON come off here. For a stored {ok: true, v: 1} the page's stringify
            // yields a string, and eval returns that string quoted and escaped. The first parse
            // restores the string and the second gives the object.
            auto outer = parse_json(text.value()); // the completion value is a JSON string
            if (!outer.ok() || !outer->is_string())
                return false;
            auto inner = parse_json(outer->get<std::string>());
            // A null says the promise has not settled, so the loop turns again.
            if (!inner.ok() || inner->is_null())
                return false;
            outcome = std::move(inner).value();
            return true;
        });
        return outcome;
    }

    bool page_ready(const std::string& label, platform::ScriptWorld world)
    {
        auto text = eval(label, "document.readyState", world);
        return text.ok() && text.value() == "\"complete\"";
    }
};

} // namespace

TEST_F(GtkBridgeTest, InterfaceDocumentRunsOnlyItsHashedScript)
{
    // Module scripts run after parsing, and the inline and remote scripts stand earlier in the
    // document. Once the module has run, the other two have had their chance, which gives the
    // undefined checks below their meaning.
    ASSERT_TRUE(turn_until([&] {
        return or_default<std::string>(eval("main", "window.allowedRan === true"), "") == "true";
    })) << "the hashed module script never ran";
    ASSERT_TRUE(page_ready("main", platform::ScriptWorld::Browser));
    // The policy refuses an inline script without the hash and a script from a website;
    // 'self' admits the application's own files, so the hash cannot single out one of them.
    EXPECT_EQ(or_default<std::string>(eval("main", "typeof window.inlineRan"), ""), "\"undefined\"");
    EXPECT_EQ(or_default<std::string>(eval("main", "typeof window.remoteRan"), ""), "\"undefined\"");
    EXPECT_EQ(or_default<std::string>(eval("main", "document.title"), ""), "\"Zuvo\"");
}

TEST_F(GtkBridgeTest, InterfaceCallsGetBrowserStateThroughTheWholeRoad)
{
    ASSERT_TRUE(turn_until([&] { return page_ready("main", platform::ScriptWorld::Browser); }));
    auto answer = invoke_from("main", "get_browser_state", "{}");
    ASSERT_EQ(answer.value("ok", false), true) << answer.dump();
    // Expects untouched state, so no test in this suite may open a tab or raise the revision.
    EXPECT_EQ(answer["v"], Json::parse(R"({"tabs":[],"activeTabId":"","revision":1})"));

    auto refused = invoke_from("main", "get_tab_folders", "{}");
    EXPECT_EQ(refused, Json::parse(R"({"ok":false,"e":"Command get_tab_folders not allowed by ACL"})"));
    // This command passes the access rules and fails later, while its arguments are bound: 256 is
    // one more than an eight-bit unsigned value can hold.
    auto unbound = invoke_from("main", "resize_tab_split", R"({"firstPanePercent":256})");
    EXPECT_EQ(
        unbound["e"],
        "invalid args `firstPanePercent` for command `resize_tab_split`: invalid value: integer `256`, expected u8");
}

TEST_F(GtkBridgeTest, AsynchronousCommandSettlesFromTheWorkerPool)
{
    ASSERT_TRUE(turn_until([&] { return page_ready("main", platform::ScriptWorld::Browser); }));
    auto answer = invoke_from("main", "probe_where", "{}");
    EXPECT_EQ(answer, Json::parse(R"({"ok":true,"v":"worker"})"));
    // A shipped asynchronous command answers once, with its own sentence.
    auto shipped = invoke_from("main", "get_page_security_info", R"({"tabId":"tab-404"})");
    // Success and failure are both accepted. A failure must only not contain the word that opens a
    // refusal by the access rules.
    ASSERT_TRUE(shipped.contains("ok")) << shipped.dump();
    if (!shipped["ok"].get<bool>()) {
        EXPECT_EQ(shipped["e"].get<std::string>().find("Command "), std::string::npos) << shipped.dump();
    }
}

// A call as long as a whole bookmark tree's save (tens of MB) reaches its command intact, and
// its answer the page: quotes, backslashes, control characters and text beyond the Basic
// Multilingual Plane, and a text of ASCII alone (which the engine keeps in single bytes).
TEST_F(GtkBridgeTest, ALongCallReachesItsCommandIntact)
{
    ASSERT_TRUE(turn_until(
        [&] { return or_default<std::string>(eval("main", "typeof window.__ZUVO__?.invoke"), "") == "\"function\""; }));
    // Each ASCII piece is 22 characters plus its index and a newline, so 120000 of them make about
    // 3.4 MB before JSON escaping. The four-piece case shows whether a failure comes from the
    // content or from the length.
    for (std::size_t pieces : { std::size_t(4), std::size_t(120000) })
        for (bool ascii : { false, true }) {
            SCOPED_TRACE(::testing::Message() << pieces << (ascii ? " ASCII" : ""));
            std::string text;
            for (std::size_t i = 0; i < pieces; ++i)
                text += (ascii ? "\"quoted\" \\ back\tslash " : "\"quoted\" \\ back\tslash \u00e9\U0001F600 ")
                    + std::to_string(i) + "\n";
            auto answer = invoke_from("main", "probe_echo", to_compact_json(Json { { "text", text } }));
            // The dump is cut to 200 characters so a failure does not print megabytes.
            ASSERT_EQ(answer.value("ok", false), true) << answer.dump().substr(0, 200);
            EXPECT_EQ(answer["v"].get<std::string>(), text);
        }
}

TEST_F(GtkBridgeTest, WebsiteIsRefusedInterfaceCommandsAndChangesNothing)
{
    auto& server = *g_world->server;
    ASSERT_TRUE(app()
                    .create_child_view({ .label = "page-tab-1",
                                         .window_label = "main",
                                         .kind = platform::ViewKind::Page,
                                         .url = server.url("/page.html"),
                                         .bounds = { 220, 64, 600, 400 } })
                    .ok());
    // Waits for the address as well as the ready state, since a view that has not yet navigated
    // could already report a complete document.
    ASSERT_TRUE(turn_until([&] {
        return or_default<std::string>(app().current_url("page-tab-1"), "") == server.url("/page.html")
            && page_ready("page-tab-1", platform::ScriptWorld::Page);
    }));
    // Taken once the page view exists, so the later comparison shows whether a refused command
    // such as create_tab added or removed a view.
    auto views_before = app().view_labels();

    // The browser's world of the page carries the bridge (as the injected scripts use it).
    ASSERT_TRUE(turn_until(
        [&] { return or_default<std::string>(eval("page-tab-1", "typeof window.__ZUVO__"), "") == "\"object\""; }));
    // The page's own scripts have no bridge at all.
    EXPECT_EQ(or_default<std::string>(eval("page-tab-1", "typeof window.__ZUVO__", platform::ScriptWorld::Page), ""),
              "\"undefined\"");

    // Even the browser's own world of that page, showing a website, is refused interface commands.
    for (const char* command :
         { "create_tab", "get_browser_state", "navigate", "clear_history", "probe_where", "plugin:window|set_title" }) {
        SCOPED_TRACE(command);
        // One argument object serves all the commands, and each must give the same refusal
        // whatever arguments it would need.
        auto answer
            = invoke_from("page-tab-1", command, R"({"tabId":"tab-1","url":"https://example.com/","title":"x"})");
        EXPECT_EQ(answer,
                  (Json { { "ok", false }, { "e", "Command " + std::string(command) + " not allowed by ACL" } }));
    }
    {
        // The inner block ends the hold on the tabs before the calls below turn the loop again.
        auto tabs = g_world->state->tabs.lock();
        ASSERT_TRUE(tabs);
        EXPECT_TRUE(tabs->empty());
    }
    EXPECT_EQ(app().view_labels(), views_before);

    // A page command passes the rules for an http page on 127.0.0.1 (the command may still refuse).
    auto page_command = invoke_from("page-tab-1", "get_external_browsers", "{}");
    ASSERT_TRUE(page_command.contains("ok")) << page_command.dump();
    if (!page_command["ok"].get<bool>()) {
        EXPECT_EQ(page_command["e"].get<std::string>().find("not allowed by ACL"), std::string::npos);
    }

    // Leaves the shared window as the other tests expect it.
    ASSERT_TRUE(app().close_view("page-tab-1").ok());
}

TEST_F(GtkBridgeTest, InterfaceViewStaysOnItsOwnContent)
{
    ASSERT_TRUE(turn_until([&] { return page_ready("main", platform::ScriptWorld::Browser); }));
    auto before = or_default<std::string>(app().current_url("main"), "");
    // The script itself must succeed; it is the navigation it asks for that must not happen.
    ASSERT_TRUE(
        eval("main", "location.href = " + to_compact_json(Json(g_world->server->url("/away.html"))) + "; 0").ok());
    // Let the navigation be decided; an interface call round trip turns the loop meanwhile.
    (void)invoke_from("main", "get_browser_state", "{}");
    // The condition is never true, so this turns the loop for the full 300 ms and the result is
    // ignored.
    turn_until([] { return false; }, 300ms);
    EXPECT_EQ(or_default<std::string>(app().current_url("main"), ""), before);
    // The unchanged address alone would not rule out a fetch; the server's record shows that no
    // request for the page went out.
    for (const auto& path : g_world->server->requested())
        EXPECT_NE(path, "/away.html");
}
