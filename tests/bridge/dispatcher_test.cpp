// The whole road of a call on the headless platform: access rules, name match, strict
// binding by argument type, the main thread or the worker pool, one answer per call;
// and the shell facilities behind the same rules.

#include "bridge.h"
#include "commands/records.h"
#include "config/command_names.h"
#include "platform/headless/headless_platform.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace zuvo;
using namespace zuvo::bridge;
using zuvo::platform::HeadlessPlatform;

namespace {

// Counts the runs of the probe bodies over the whole program. It is atomic because commands marked
// Runs::Pool add to it from a worker thread. Tests compare the difference around one call, never
// the total.
std::atomic<int> g_runs { 0 };
// Written by where, possibly on a worker. It is a plain variable, so read it only after call has
// returned with the answer.
std::thread::id g_last_thread;

// Turns a bound value back into JSON. Types with a zuvo::to_json, such as the records, go through
// it; the rest must be something Json can be built from directly.
template<typename T>
Json to_wire(const T& v)
{
    if constexpr (requires { zuvo::to_json(v); })
        return zuvo::to_json(v);
    else
        return Json(v);
}

// An empty optional becomes a default Json, which the cases below expect to read as null.
template<typename T>
Json to_wire(const std::optional<T>& v)
{
    return v ? to_wire(*v) : Json();
}

// Starting from an explicit array makes an empty list answer [] and not null.
template<typename T>
Json to_wire(const std::vector<T>& v)
{
    Json out = Json::array();
    for (const auto& item : v)
        out.push_back(to_wire(item));
    return out;
}

// Sends back what the binding produced and not what the caller wrote, so conversions show in the
// answer: the integer 3 bound as a double returns as 3.0. The run is counted first, so a test can
// tell that the body was reached.
template<typename T>
Result<Json> echo(CommandContext&, T value)
{
    ++g_runs;
    return to_wire(value);
}

// Two arguments of different types show that each key reaches its own parameter, and give the
// binding an order in which to report failures.
Result<Json> echo_two(CommandContext&, std::string first, std::uint64_t second)
{
    ++g_runs;
    return Json::array({ first, second });
}

// Records the thread it runs on and answers with the two labels of the caller. A window's own
// interface has the same label twice, so main answers main|main.
Result<Json> where(CommandContext& ctx)
{
    ++g_runs;
    g_last_thread = std::this_thread::get_id();
    return Json(ctx.caller.label + "|" + ctx.caller.window_label);
}

// A failure that is returned: its sentence is expected to reach the caller unchanged.
Result<Json> fails(CommandContext&)
{
    return Error { "That tab no longer exists" };
}
// A failure that is thrown. The dispatcher has to catch it and still answer, with the command's
// name in front of the exception's text.
Result<Json> throws(CommandContext&)
{
    throw std::runtime_error("boom");
}

// Each entry ties a body to a name, a thread, the kind of its result and the keys of its
// arguments. An Arg has to name the type that the body takes at that position. Most entries run on
// the main thread; async_text, where_pool and fails use the pool, so that both roads are covered.
// The table is static and lives to the end of the program, as probe_rules gathers its names as
// views.
const std::vector<CommandSpec>& probe_table()
{
    static const std::vector<CommandSpec> table = {
        command<&echo<std::string>>("text", Runs::Main, kState, "text", Arg<std::string> { "value" }),
        command<&echo<bool>>("flag", Runs::Main, kState, "flag", Arg<bool> { "value" }),
        command<&echo<std::uint8_t>>("percentage", Runs::Main, kState, "number", Arg<std::uint8_t> { "value" }),
        command<&echo<std::uint64_t>>("index", Runs::Main, kState, "number", Arg<std::uint64_t> { "value" }),
        command<&echo<double>>("coordinate", Runs::Main, kState, "number", Arg<double> { "value" }),
        command<&echo<std::vector<std::string>>>("texts", Runs::Main, kState, "list",
                                                 Arg<std::vector<std::string>> { "value" }),
        command<&echo<SecurityPopoverAnchor>>("anchor", Runs::Main, kState, "record",
                                              Arg<SecurityPopoverAnchor> { "value" }),
        command<&echo<PageSecurityInfo>>("info", Runs::Main, kState, "record", Arg<PageSecurityInfo> { "value" }),
        command<&echo<std::vector<AddressSuggestionRow>>>("rows", Runs::Main, kState, "list",
                                                          Arg<std::vector<AddressSuggestionRow>> { "value" }),
        command<&echo<std::optional<bool>>>("optional_flag", Runs::Main, kState, "flag",
                                            Arg<std::optional<bool>> { "value" }),
        command<&echo<std::optional<std::vector<std::string>>>>(
            "optional_texts", Runs::Main, kState, "list", Arg<std::optional<std::vector<std::string>>> { "value" }),
        command<&echo_two>("two", Runs::Main, kState, "list", Arg<std::string> { "first" },
                           Arg<std::uint64_t> { "second" }),
        command<&echo<std::string>>("async_text", Runs::Pool, kState, "text", Arg<std::string> { "value" }),
        command<&where>("where_main", Runs::Main, kState, "text"),
        command<&where>("where_pool", Runs::Pool, kState, "text"),
        command<&fails>("fails", Runs::Pool, kState, "null"),
        command<&throws>("throws", Runs::Main, kState, "null"),
    };
    return table;
}

// Grants every probe command to the view labelled main and to no other, so the same call is
// allowed from main and refused from page-tab-1. The rules are built once, on first use, and
// shared by the tests.
const config::AccessRules& probe_rules()
{
    static const config::AccessRules rules = [] {
        static std::vector<std::string_view> names;
        for (const auto& spec : probe_table())
            names.push_back(spec.name);
        // This name and the next are granted without an entry in the table. They pass the access
        // check and fail at the name match, which is the only way to see the answer "not found".
        // Both must be in the list before the permissions are made from it.
        names.push_back("not_in_table");
        names.push_back("plugin:tray|new");
        static const std::vector<config::Permission> permissions = { { "probe", names } };
        static const std::vector<config::Capability> capabilities = {
            { .identifier = "probe", .webview_label_patterns = { "main" }, .permissions = { "probe" } },
        };
        return config::AccessRules::build(capabilities, permissions).value();
    }();
    return rules;
}

// A copy of the answer, taken under the lock, so tests can read it without holding the mutex of
// the platform's own record.
struct Outcome {
    // False for an error, and also for a call that never settled.
    bool ok;
    // The JSON text of the result on success, or the whole error sentence on failure.
    std::string text;
};

class BridgeTest : public ::testing::Test {
protected:
    // Sets up the callers that the access rules tell apart: two browser windows, two pages inside
    // main and the view for address suggestions. The windows have to exist before the views that
    // name one of them as their window.
    void SetUp() override
    {
        ASSERT_TRUE(app.create_window({ .label = "main" }).ok());
        ASSERT_TRUE(app.create_window({ .label = "browser-window-2" }).ok());
        // The address has a port, a path, a query and a fragment. The later call to sync_page_url
        // stays on this same scheme, host and port and changes only what follows.
        ASSERT_TRUE(app.create_child_view(
                           { .label = "page-tab-1", .window_label = "main", .url = "https://example.com:8443/a?b#c" })
                        .ok());
        // This page has no web address, which gives the access tests a caller that is neither
        // local nor http(s).
        ASSERT_TRUE(
            app.create_child_view({ .label = "page-tab-2", .window_label = "main", .url = "about:blank" }).ok());
        ASSERT_TRUE(app.create_child_view({ .label = "address-suggestions-main",
                                            .window_label = "main",
                                            .kind = platform::ViewKind::Interface,
                                            .url = "index.html?page=address-suggestions" })
                        .ok());
        // Tests call from this view, so setup waits until the platform reports it and fails if it
        // does not appear.
        ASSERT_TRUE(app.run_until([&] { return app.has_view("address-suggestions-main"); }));
    }

    // Sends one call as the given view and waits for its answer. invoke hands back a record that
    // is filled in later, perhaps from a worker, so the platform is run until the record has
    // settled. A call without an answer is reported as a failure here and comes back as not ok.
    // The default arguments are an empty object.
    Outcome call(const std::string& label, const std::string& command, const std::string& args = "{}")
    {
        auto outcome = app.invoke(label, command, args);
        EXPECT_TRUE(app.run_until([&] { return outcome->settled(); })) << command << " never settled";
        // The record may be written by another thread, so both fields are copied under its mutex.
        std::lock_guard guard(outcome->mutex);
        return { outcome->ok.value_or(false), outcome->text };
    }

    // The platform and the state belong to the base fixture. The dispatchers in the derived
    // fixtures are given both, and C++ builds base members first and destroys them last, so both
    // outlive the dispatcher. Each test gets a fresh set.
    HeadlessPlatform app;
    BrowserState state;
};

// Runs the probe table behind the probe rules, so binding and threading are tested without the
// browser's own commands.
class ProbeBridgeTest : public BridgeTest {
protected:
    // This override replaces the base version, so it has to call it. The windows and views then
    // exist before the dispatcher is installed and the first call is sent.
    void SetUp() override
    {
        BridgeTest::SetUp();
        dispatcher.install();
    }
    Dispatcher dispatcher { app, state, probe_table(), probe_rules() };
};

// Passes neither table nor rules, so the dispatcher works with its default ones. Calls therefore
// run the real command bodies against the fixture's state.
class ShippedBridgeTest : public BridgeTest {
protected:
    void SetUp() override
    {
        BridgeTest::SetUp();
        dispatcher.install();
    }
    Dispatcher dispatcher { app, state };
};

} // namespace

TEST_F(ProbeBridgeTest, BindsEachArgumentTypeStrictly)
{
    // Two kinds of refusal recur. A value of the right kind but out of range is an "invalid
    // value": 255 fits a u8, 256 and -1 do not. A value of another kind is an "invalid type", such
    // as 50.5 or "50" for a u8. The largest index, 18446744073709551615, is 2^64 - 1 and must come
    // back with every digit. Payloads such as [] and null hold no keys, so a required argument is
    // reported as missing.
    struct Case {
        const char* command;
        const char* args;
        bool ok;
        const char* answer; // the JSON answer, or the whole error text
    } cases[] = {
        // text
        { "text", R"({"value":"héllo"})", true, R"("héllo")" },
        { "text", R"({"value":""})", true, R"("")" },
        { "text", R"({"value":null})", false,
          "invalid args `value` for command `text`: invalid type: null, expected a string" },
        { "text", R"({"value":5})", false,
          "invalid args `value` for command `text`: invalid type: integer `5`, expected a string" },
        { "text", R"({})", false, "invalid args `value` for command `text`: command text missing required key value" },
        { "text", R"({"Value":"x"})", false,
          "invalid args `value` for command `text`: command text missing required key value" },
        { "text", R"({"value":"x","extra":[1,2]})", true, R"("x")" },
        { "text", R"([])", false, "invalid args `value` for command `text`: command text missing required key value" },
        { "text", R"(null)", false,
          "invalid args `value` for command `text`: command text missing required key value" },
        // flag
        { "flag", R"({"value":true})", true, "true" },
        { "flag", R"({"value":false})", true, "false" },
        { "flag", R"({"value":"true"})", false,
          "invalid args `value` for command `flag`: invalid type: string \"true\", expected a boolean" },
        { "flag", R"({"value":1})", false,
          "invalid args `value` for command `flag`: invalid type: integer `1`, expected a boolean" },
        // percentage
        { "percentage", R"({"value":0})", true, "0" },
        { "percentage", R"({"value":255})", true, "255" },
        { "percentage", R"({"value":256})", false,
          "invalid args `value` for command `percentage`: invalid value: integer `256`, expected u8" },
        { "percentage", R"({"value":-1})", false,
          "invalid args `value` for command `percentage`: invalid value: integer `-1`, expected u8" },
        { "percentage", R"({"value":50.5})", false,
          "invalid args `value` for command `percentage`: invalid type: floating point `50.5`, expected u8" },
        { "percentage", R"({"value":"50"})", false,
          "invalid args `value` for command `percentage`: invalid type: string \"50\", expected u8" },
        // index
        { "index", R"({"value":0})", true, "0" },
        { "index", R"({"value":18446744073709551615})", true, "18446744073709551615" },
        { "index", R"({"value":-1})", false,
          "invalid args `value` for command `index`: invalid value: integer `-1`, expected u64" },
        { "index", R"({"value":1.5})", false,
          "invalid args `value` for command `index`: invalid type: floating point `1.5`, expected u64" },
        { "index", R"({"value":true})", false,
          "invalid args `value` for command `index`: invalid type: boolean `true`, expected u64" },
        // coordinate
        { "coordinate", R"({"value":3})", true, "3.0" },
        { "coordinate", R"({"value":-2.5})", true, "-2.5" },
        { "coordinate", R"({"value":"3"})", false,
          "invalid args `value` for command `coordinate`: invalid type: string \"3\", expected f64" },
        // list of text
        { "texts", R"({"value":["a","b"]})", true, R"(["a","b"])" },
        { "texts", R"({"value":[]})", true, "[]" },
        { "texts", R"({"value":["a",1]})", false,
          "invalid args `value` for command `texts`: invalid type: integer `1`, expected a string" },
        { "texts", R"({"value":"a"})", false,
          "invalid args `value` for command `texts`: invalid type: string \"a\", expected a sequence" },
        // records: object or array, every key required, other keys ignored
        { "anchor", R"({"value":{"x":1,"y":2.5,"width":3,"height":4,"z":0}})", true,
          R"({"x":1.0,"y":2.5,"width":3.0,"height":4.0})" },
        { "anchor", R"({"value":[1,2,3,4]})", true, R"({"x":1.0,"y":2.0,"width":3.0,"height":4.0})" },
        { "anchor", R"({"value":[1,2,3]})", false,
          "invalid args `value` for command `anchor`: invalid length 3, expected struct SecurityPopoverAnchor with 4 elements" },
        { "anchor", R"({"value":{"x":1,"y":2,"width":3}})", false,
          "invalid args `value` for command `anchor`: missing field `height`" },
        { "anchor", R"({"value":{"x":1,"y":"2","width":3,"height":4}})", false,
          "invalid args `value` for command `anchor`: invalid type: string \"2\", expected f64" },
        { "anchor", R"({"value":"x"})", false,
          "invalid args `value` for command `anchor`: invalid type: string \"x\", expected struct SecurityPopoverAnchor" },
        { "info",
          R"({"value":{"origin":"https://a.b","secureHttps":true,"location":"granted","camera":"prompt","microphone":"unknown","playingAudio":false}})",
          true,
          R"({"origin":"https://a.b","secureHttps":true,"location":"granted","camera":"prompt","microphone":"unknown","playingAudio":false})" },
        { "info", R"({"value":["o",false,"l","c","m",true]})", true,
          R"({"origin":"o","secureHttps":false,"location":"l","camera":"c","microphone":"m","playingAudio":true})" },
        { "info",
          R"({"value":{"origin":"o","secureHttps":"yes","location":"l","camera":"c","microphone":"m","playingAudio":true}})",
          false, "invalid args `value` for command `info`: invalid type: string \"yes\", expected a boolean" },
        { "rows", R"({"value":[{"url":"https://a/","title":"A","source":"History"},["https://b/","B","Bookmark"]]})",
          true,
          R"([{"source":"History","title":"A","url":"https://a/"},{"source":"Bookmark","title":"B","url":"https://b/"}])" },
        { "rows", R"({"value":[{"url":"https://a/","title":"A"}]})", false,
          "invalid args `value` for command `rows`: missing field `source`" },
        // optional: absent or null is none; anything else converts strictly
        { "optional_flag", R"({})", true, "null" },
        { "optional_flag", R"({"value":null})", true, "null" },
        { "optional_flag", R"({"value":true})", true, "true" },
        { "optional_flag", R"({"value":"false"})", false,
          "invalid args `value` for command `optional_flag`: invalid type: string \"false\", expected a boolean" },
        { "optional_texts", R"({"value":null})", true, "null" },
        { "optional_texts", R"({"value":["x"]})", true, R"(["x"])" },
        // order: the first key in the table's order is reported
        { "two", R"({"first":1,"second":-1})", false,
          "invalid args `first` for command `two`: invalid type: integer `1`, expected a string" },
        { "two", R"({"second":-1})", false,
          "invalid args `first` for command `two`: command two missing required key first" },
        { "two", R"({"first":"a","second":-1})", false,
          "invalid args `second` for command `two`: invalid value: integer `-1`, expected u64" },
        { "two", R"({"first":"a","second":2})", true, R"(["a",2])" },
        // arguments that are not JSON at all
        { "text", R"({"value":"a","value":"b"})", false,
          "invalid args `value` for command `text`: duplicate key \"value\" in an object" },
        // asynchronous commands bind with the same texts
        { "async_text", R"({"value":"x"})", true, R"("x")" },
        { "async_text", R"({"value":false})", false,
          "invalid args `value` for command `async_text`: invalid type: boolean `false`, expected a string" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " " + c.args);
        // The counter runs on across cases and tests, so only the change made by this call says
        // whether the body ran.
        int runs_before = g_runs;
        auto outcome = call("main", c.command, c.args);
        EXPECT_EQ(outcome.ok, c.ok);
        EXPECT_EQ(outcome.text, c.answer);
        // A binding failure never runs the command.
        EXPECT_EQ(g_runs - runs_before, c.ok ? 1 : 0);
    }
}

TEST_F(ProbeBridgeTest, ARefusalShowsTheStartOfALongCommandName)
{
    // Callers may send any name: a refusal never echoes more than the start of it.
    const std::string ascii = "not_in_table" + std::string(64 << 20, 'x');
    // The single x shifts every two-byte character to an odd offset. The x and 49 characters fill
    // 99 bytes, and the next character would take bytes 100 and 101, so a cut at 100 bytes would
    // split it.
    std::string accented = "x";
    // Each round adds two bytes, so the name ends just above one mebibyte, at 1048577 bytes.
    while (accented.size() < (1 << 20))
        accented += "\u00e9";
    // The first name begins with not_in_table, which is granted, but a grant covers the whole name
    // and not its start. Its shown part is those 12 characters and 88 times x.
    struct Case {
        const char* caller;
        // A reference, so the rows do not copy a name of 64 mebibytes.
        const std::string& name;
        // What remains of the name before the ellipsis.
        std::string shown;
        const char* ending;
    };
    const Case cases[] = {
        { "main", ascii, ascii.substr(0, 100), " not allowed by ACL" },
        { "page-tab-1", ascii, ascii.substr(0, 100), " not allowed by ACL" },
        // Cut between characters: 99 bytes, the last whole character before the hundredth byte.
        { "page-tab-1", accented, accented.substr(0, 99), " not allowed by ACL" },
    };
    for (const auto& c : cases) {
        auto refused = call(c.caller, c.name);
        EXPECT_FALSE(refused.ok);
        EXPECT_EQ(refused.text, "Command " + c.shown + "\u2026" + c.ending) << c.caller;
    }
    // A granted name the table does not know is cut alike.
    EXPECT_EQ(bridge::command_not_found(ascii), "Command " + ascii.substr(0, 100) + "\u2026 not found");
}

TEST_F(ProbeBridgeTest, RoadOrderAndThreads)
{
    // Access before name and binding: a caller without the grant never hears about arguments.
    auto refused = call("page-tab-1", "text", "not json");
    EXPECT_FALSE(refused.ok);
    // The payload is not JSON at all, yet the answer speaks only of access, so the arguments were
    // not looked at first.
    EXPECT_EQ(refused.text, "Command text not allowed by ACL");

    // Granted but unknown to the table.
    auto unknown = call("main", "not_in_table");
    // Access is granted here, so the answer comes from the next step, the name match, and has a
    // different ending.
    EXPECT_FALSE(unknown.ok);
    EXPECT_EQ(unknown.text, "Command not_in_table not found");
    // A granted shell name that no facility serves is unknown alike.
    auto unknown_shell = call("main", "plugin:tray|new");
    EXPECT_FALSE(unknown_shell.ok);
    EXPECT_EQ(unknown_shell.text, "Command plugin:tray|new not found");

    // Synchronous on the main thread with the caller's labels; asynchronous on a worker.
    auto on_main = call("main", "where_main");
    // The labels in the answer come from the calling view, since the command takes no arguments
    // that could supply them.
    EXPECT_TRUE(on_main.ok);
    EXPECT_EQ(on_main.text, R"("main|main")");
    // The test's own thread is the main thread of the headless platform, so a command marked
    // Runs::Main has to run on it.
    EXPECT_EQ(g_last_thread, std::this_thread::get_id());
    auto on_pool = call("main", "where_pool");
    EXPECT_TRUE(on_pool.ok);
    // The same body was entered in the table with Runs::Pool, so the entry alone decides the
    // thread.
    EXPECT_NE(g_last_thread, std::this_thread::get_id());

    // A command without named arguments binds whatever the payload holds.
    EXPECT_TRUE(call("main", "where_main", "not json at all").ok);
    // Valid JSON without keys is accepted just as the broken text above is, since no key is looked
    // up.
    EXPECT_TRUE(call("main", "where_main", "[1,2]").ok);

    // The body's sentence arrives without a prefix or the command's name, so it must read well on
    // its own.
    auto failed = call("main", "fails");
    EXPECT_FALSE(failed.ok);
    EXPECT_EQ(failed.text, "That tab no longer exists");

    // An exception must not leave the caller waiting. It becomes an ordinary failure built from
    // the command's name and what(), here "boom".
    auto thrown = call("main", "throws");
    EXPECT_FALSE(thrown.ok);
    EXPECT_EQ(thrown.text, "Command throws failed: boom");
}

TEST(Binding, BytesPayloadHasNoKeys)
{
    // Such a payload carries raw bytes and no JSON object. The binding is called directly, without
    // a platform or dispatcher.
    auto payload = Payload::bytes();
    auto required = bind_arg<std::string>("import_bookmarks_html", "path", payload);
    // The message is read next, so the test has to stop if the binding succeeded.
    ASSERT_FALSE(required.ok());
    EXPECT_EQ(required.message(),
              "invalid args `path` for command `import_bookmarks_html`: command import_bookmarks_html "
              "expected a value for key path but the IPC call used a bytes payload");
    // Optional keys fail alike: the payload has no value at all.
    EXPECT_FALSE(bind_arg<std::optional<bool>>("create_tab", "private", payload).ok());
}

// Here the shipped rules decide. A refusal must come before the name match and the binding,
// whatever is wrong with the rest of the call.
TEST_F(ShippedBridgeTest, RefusesByAccessBeforeAnythingElse)
{
    // Some rows would fail later as well: tabId is a number for navigate, and no_such_command has
    // no entry. They still get the access text, so a caller cannot learn from the answer whether a
    // name exists. Navigate with a capital shows that names are matched by case. Commands meant
    // for pages, such as sync_page_url, are refused to main, just as interface commands are
    // refused to pages.
    struct Case {
        const char* label;
        const char* command;
        const char* args;
    } cases[] = {
        { "page-tab-1", "navigate", R"({"tabId":5})" },
        { "page-tab-1", "get_history", "{}" },
        { "page-tab-1", "save_full_page_screenshot", R"({"tabId":"tab-1"})" },
        { "page-tab-2", "sync_page_url",
          R"({"url":"https://x/","kind":"push"})" }, // about:blank is neither local nor http(s)
        { "page-tab-1", "plugin:event|listen", "{}" },
        { "page-tab-1", "plugin:dialog|open", "{}" },
        { "main", "get_tab_folders", "{}" },
        { "main", "open_link_in_tab_folder", R"({"url":"https://x/","folderId":"f"})" },
        { "main", "sync_page_url", "{}" },
        { "main", "select_address_suggestion", R"({"url":"https://x/"})" },
        { "main", "Navigate", R"({"tabId":"tab-1","url":"x"})" },
        { "main", "no_such_command", "{}" },
        { "address-suggestions-main", "navigate", R"({"tabId":"tab-1","url":"x"})" },
        { "address-suggestions-main", "plugin:window|set_title", R"({"title":"x"})" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.label) + " " + c.command);
        auto outcome = call(c.label, c.command, c.args);
        EXPECT_FALSE(outcome.ok);
        // One sentence serves every row, with the name as the caller sent it.
        EXPECT_EQ(outcome.text, "Command " + std::string(c.command) + " not allowed by ACL");
    }
}

TEST_F(ShippedBridgeTest, EveryShippedCommandBindsItsKeys)
{
    // Binding failures of the shipped table, with the exact texts; they never reach a body.
    struct Case {
        // The caller must hold the grant for the command, or the access check would answer before
        // any argument is bound.
        const char* label;
        const char* command;
        // Where a row leaves out or spoils one key, that key is the one reported. For navigate,
        // tab_id counts as an unknown key and is ignored, so tabId is missing.
        const char* args;
        // The whole text is compared, so a change in the wording of the binding has to be repeated
        // here.
        const char* error;
    } cases[] = {
        { "main", "set_tab_dragging", R"({"tabId":"tab-1"})",
          "invalid args `dragging` for command `set_tab_dragging`: command set_tab_dragging missing required key dragging" },
        { "main", "resize_tab_split", R"({"firstPanePercent":300})",
          "invalid args `firstPanePercent` for command `resize_tab_split`: invalid value: integer `300`, expected u8" },
        { "main", "resize_tab_split", R"({"firstPanePercent":50.5})",
          "invalid args `firstPanePercent` for command `resize_tab_split`: invalid type: floating point `50.5`, expected u8" },
        { "main", "navigate", R"({"tab_id":"tab-1","url":"x"})",
          "invalid args `tabId` for command `navigate`: command navigate missing required key tabId" },
        { "main", "navigate", R"({"tabId":"tab-1","url":null})",
          "invalid args `url` for command `navigate`: invalid type: null, expected a string" },
        { "main", "control_address_suggestions_popover",
          R"({"action":"show","anchor":[0,0,10,10],"rows":[],"selectedIndex":-1})",
          "invalid args `selectedIndex` for command `control_address_suggestions_popover`: invalid value: integer `-1`, expected u64" },
        { "main", "create_tab", R"({"private":"yes"})",
          "invalid args `private` for command `create_tab`: invalid type: string \"yes\", expected a boolean" },
        { "main", "cycle_tab", R"({"backwards":true,"orderedTabIds":"tab-1"})",
          "invalid args `orderedTabIds` for command `cycle_tab`: invalid type: string \"tab-1\", expected a sequence" },
        { "main", "set_view_bounds", R"({"x":0,"y":0,"width":"wide","height":1})",
          "invalid args `width` for command `set_view_bounds`: invalid type: string \"wide\", expected f64" },
        { "main", "save_bookmarks", R"({"bookmarks":[1]})",
          "invalid args `bookmarks` for command `save_bookmarks`: invalid type: integer `1`, expected a map" },
        { "page-tab-1", "focus_browser_tab", R"({"pointerDown":"true"})",
          "invalid args `pointerDown` for command `focus_browser_tab`: invalid type: string \"true\", expected a boolean" },
        { "page-tab-1", "open_link_in_new_tab", R"({"url":"https://x/","background":1})",
          "invalid args `background` for command `open_link_in_new_tab`: invalid type: integer `1`, expected a boolean" },
        { "address-suggestions-main", "select_address_suggestion", "{}",
          "invalid args `url` for command `select_address_suggestion`: command select_address_suggestion missing required key url" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.label) + " " + c.command);
        auto outcome = call(c.label, c.command, c.args);
        EXPECT_FALSE(outcome.ok);
        // The key named here is the outer argument, even when the fault lies inside it, as with
        // the number 1 in the list of bookmarks.
        EXPECT_EQ(outcome.text, c.error);
    }
}

TEST_F(ShippedBridgeTest, EveryShippedCommandAnswersOnce)
{
    // Each of the 56 names, called with arguments that bind, gets exactly one answer that
    // is not a bridge text. (Bodies may fail with their own sentences.)
    const std::map<std::string, std::string> args = {
        { "open_in_external_browser", R"({"browserId":"x"})" },
        { "set_filtering_enabled", R"({"enabled":true})" },
        { "set_filter_site_exception", R"({"domain":"example.com","enabled":true})" },
        { "set_tab_dragging", R"({"dragging":false})" },
        { "split_tab", R"({"tabId":"tab-1","targetTabId":"tab-2","side":"left"})" },
        { "resize_tab_split", R"({"firstPanePercent":90})" },
        { "move_tab_to_new_window", R"({"tabId":"tab-404"})" },
        { "focus_browser_tab", R"({"pointerDown":false})" },
        { "sync_tab_position_menu", R"({"position":"left"})" },
        { "set_page_context_menu_enabled", R"({"enabled":false})" },
        { "search_history", R"({"query":"x"})" },
        { "load_bookmarks", R"({"legacyBookmarks":[]})" },
        { "save_bookmarks", R"({"bookmarks":[]})" },
        { "import_bookmarks_html", R"({"path":"/nonexistent/zuvo-bridge-test.html"})" },
        { "export_bookmarks_html", R"({"path":"/nonexistent/zuvo-bridge-test.html"})" },
        { "find_in_page", R"({"tabId":"tab-404","query":"x","backwards":false})" },
        { "get_tab_favicon", R"({"tabId":"tab-404"})" },
        { "get_page_security_info", R"({"tabId":"tab-404"})" },
        { "toggle_page_security_popover", R"({"anchor":[0,0,1,1],"info":["o",false,"l","c","m",false]})" },
        { "update_page_security_popover", R"({"anchor":[0,0,1,1],"info":["o",false,"l","c","m",false]})" },
        { "cycle_tab", R"({"backwards":false})" },
        { "reveal_download", R"({"downloadId":"download-404"})" },
        { "control_downloads_popover", R"({"action":"close","anchor":[0,0,1,1]})" },
        { "control_address_suggestions_popover",
          R"({"action":"close","anchor":[0,0,1,1],"rows":[],"selectedIndex":0})" },
        { "select_address_suggestion", R"({"url":"https://example.com/"})" },
        { "open_link_in_new_tab", R"({"url":"https://example.com/"})" },
        { "open_link_in_tab_folder", R"({"url":"https://example.com/","folderId":"f"})" },
        { "open_link_in_new_window", R"({"url":"https://example.com/"})" },
        { "sync_page_url", R"({"url":"https://example.com:8443/b","kind":"push"})" },
        { "create_tab", R"({"private":null})" },
        { "select_tab", R"({"tabId":"tab-404"})" },
        { "reorder_tabs", R"({"tabIds":[]})" },
        { "close_tab", R"({"tabId":"tab-404"})" },
        { "navigate", R"({"tabId":"tab-404","url":"example.com"})" },
        { "go_back", R"({"tabId":"tab-404"})" },
        { "go_forward", R"({"tabId":"tab-404"})" },
        { "reload", R"({"tabId":"tab-404"})" },
        { "stop_loading", R"({"tabId":"tab-404"})" },
        { "set_settings_open", R"({"open":false})" },
        { "set_view_bounds", R"({"x":0,"y":0,"width":10,"height":10})" },
        { "save_full_page_screenshot", R"({"tabId":"tab-404"})" },
        { "set_status_toast", R"({"message":"Saved.","dark":false})" },
    };
    // These commands are granted to pages and refused to the interface, so the loop has to send
    // them from page-tab-1.
    const std::set<std::string> page_only = { "open_link_in_tab_folder", "get_tab_folders", "sync_page_url" };
    // The loop walks the list of names and not the map of arguments, so a newly added command is
    // called without being entered here.
    for (auto name : config::kCommandNames) {
        std::string command(name);
        SCOPED_TRACE(command);
        if (command == "update_filter_list")
            continue; // would fetch the filter list from the network

        // The caller must be one that holds the grant. Commands for pages go out from page-tab-1,
        // the choice of a suggestion from the suggestions view, and the rest from the second
        // window. That window is not main, so this also shows that further windows hold the same
        // grants.
        std::string caller = page_only.contains(command) ? "page-tab-1"
            : command == "select_address_suggestion"     ? "address-suggestions-main"
                                                         : "browser-window-2";
        auto it = args.find(command);
        // A command missing from the map is called with an empty object. A new command with a
        // required key therefore needs an entry above, or it fails with "invalid args".
        auto outcome = call(caller, command, it == args.end() ? "{}" : it->second);
        // Many arguments name things that do not exist, such as tab-404, so a failure is
        // acceptable if the sentence comes from the body. The four phrases mark texts of the
        // bridge, which also means that a body's own sentence may not contain them, "not found"
        // included.
        if (!outcome.ok) {
            EXPECT_EQ(outcome.text.find("invalid args"), std::string::npos) << outcome.text;
            EXPECT_EQ(outcome.text.find("not allowed by ACL"), std::string::npos) << outcome.text;
            EXPECT_EQ(outcome.text.find("not found"), std::string::npos) << outcome.text;
            EXPECT_EQ(outcome.text.find("dropped without an answer"), std::string::npos) << outcome.text;
        }
    }
}

TEST_F(ShippedBridgeTest, ShellFacilitiesForTheInterface)
{
    // Listening for events is granted to the suggestions view, while the earlier refusals show
    // that setting a window title is not.
    auto listen
        = call("address-suggestions-main", "plugin:event|listen", R"({"event":"browser://address-suggestions"})");
    EXPECT_TRUE(listen.ok);

    auto title = call("browser-window-2", "plugin:window|set_title", R"({"title":"Example - Zuvo"})");
    EXPECT_TRUE(title.ok);
    // The arguments name no window: the title goes to the window of the caller.
    EXPECT_EQ(app.window("browser-window-2")->title, "Example - Zuvo");
    // Shell facilities check their arguments as strictly as commands do and use the same wording.
    auto bad_title = call("main", "plugin:window|set_title", R"({"title":3})");
    EXPECT_FALSE(bad_title.ok);
    EXPECT_EQ(
        bad_title.text,
        "invalid args `title` for command `plugin:window|set_title`: invalid type: integer `3`, expected a string");

    // The responder plays the user. It picks the second item if exactly two arrive, so a lost or
    // added item would change the answer.
    app.set_popup_menu_responder([](const std::vector<platform::MenuItem>& items) -> std::optional<std::string> {
        return items.size() == 2 ? std::optional<std::string>(items[1].id) : std::nullopt;
    });
    auto chosen = call("main", "plugin:menu|popup",
                       R"({"x":10,"y":20.5,"items":[{"id":"a","text":"A"},{"id":"b","text":"B"}]})");
    EXPECT_TRUE(chosen.ok);
    // The id comes back as JSON text, hence the quotation marks.
    EXPECT_EQ(chosen.text, R"("b")");
    // A header item arrives disabled; the others stay enabled, also with enabled null.
    std::vector<platform::MenuItem> shown;
    // This one keeps the items for inspection and picks nothing, which still counts as a
    // successful call.
    app.set_popup_menu_responder([&](const std::vector<platform::MenuItem>& items) -> std::optional<std::string> {
        shown = items;
        return std::nullopt;
    });
    auto headed = call(
        "main", "plugin:menu|popup",
        R"({"x":1,"y":2,"items":[{"id":"","text":"Open page in…","enabled":false},{"id":"b","text":"B","enabled":null}]})");
    EXPECT_TRUE(headed.ok);
    // The items are indexed next, so a wrong count has to stop the test.
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_FALSE(shown[0].enabled);
    EXPECT_TRUE(shown[1].enabled);
    // Null stands for a missing flag, but 0 is a number and not a boolean, so the whole menu is
    // refused.
    EXPECT_FALSE(call("main", "plugin:menu|popup", R"({"x":1,"y":2,"items":[{"id":"","text":"H","enabled":0}]})").ok);

    // The path is built from the proposed name, so the answer also proves that defaultPath reached
    // the panel.
    app.set_save_panel_responder(
        [](const platform::FileDialogOptions& o) -> std::optional<std::string> { return "/tmp/" + o.proposed_name; });
    auto saved = call(
        "main", "plugin:dialog|save",
        R"({"title":"Export","filters":[{"name":"HTML","extensions":["html"]}],"defaultPath":"bookmarks.html"})");
    EXPECT_TRUE(saved.ok);
    EXPECT_EQ(saved.text, R"("/tmp/bookmarks.html")");
    // back is only defined for a list that is not empty, so this check has to come first.
    ASSERT_FALSE(app.file_dialogs().empty());
    EXPECT_EQ(app.file_dialogs().back().filters.at(0).extensions.at(0), "html");
    // The dialog belongs to the window of the caller; the arguments do not mention one.
    EXPECT_EQ(app.file_dialogs().back().parent_window, std::optional<std::string>("main"));

    // An empty selection is how the open panel reports that it was cancelled, and the caller sees
    // null and not an empty array.
    app.set_open_panel_responder([](const platform::FileDialogOptions&) { return std::vector<std::string> {}; });
    auto cancelled = call("main", "plugin:dialog|open", R"({"multiple":false})");
    EXPECT_TRUE(cancelled.ok);
    EXPECT_EQ(cancelled.text, "null");
    // The same two paths are offered to both calls below, so the difference in the answers comes
    // from the multiple flag alone.
    app.set_open_panel_responder([](const platform::FileDialogOptions&) {
        return std::vector<std::string> { "/tmp/a.html", "/tmp/b.html" };
    });
    // With multiple set the answer is an array of paths.
    EXPECT_EQ(call("main", "plugin:dialog|open", R"({"multiple":true})").text, R"(["/tmp/a.html","/tmp/b.html"])");
    // Without the flag the answer is a single string, the first path, even though the panel
    // returned two.
    EXPECT_EQ(call("main", "plugin:dialog|open", "{}").text, R"("/tmp/a.html")");
}

TEST_F(ShippedBridgeTest, ShellFacilitiesKeepOrderAndCancelByDefault)
{
    // The title reaches the caller's own window as sent, whatever its script.
    EXPECT_TRUE(call("main", "plugin:window|set_title", R"({"title":"Zuvo — A"})").ok);
    // The dash takes several bytes in UTF-8 and must come through unchanged.
    EXPECT_EQ(app.window("main")->title, "Zuvo — A");

    // Every item reaches the menu, in order; the answer is the chosen item's id.
    std::vector<platform::MenuItem> shown;
    // Picks the third item. at throws if fewer than three arrive, so a dropped item cannot pass
    // unnoticed.
    app.set_popup_menu_responder([&](const std::vector<platform::MenuItem>& items) -> std::optional<std::string> {
        shown = items;
        return items.at(2).id;
    });
    // The item with the text "-" is an ordinary one here: only the separator flag, used further
    // down, makes a separator.
    auto chosen = call(
        "main", "plugin:menu|popup",
        R"({"x":10,"y":20.5,"items":[{"id":"a","text":"A","enabled":false},{"id":"s","text":"-"},{"id":"b","text":"B","enabled":true}]})");
    EXPECT_TRUE(chosen.ok);
    EXPECT_EQ(chosen.text, R"("b")");
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[0].text, "A");
    EXPECT_EQ(shown[2].text, "B");
    // A header item is shown but cannot be chosen.
    EXPECT_FALSE(shown[0].enabled);
    // This item was sent without the enabled key, so the default applies.
    EXPECT_TRUE(shown[1].enabled);
    EXPECT_TRUE(shown[2].enabled);

    // An item without an id is refused whole: no menu shows.
    shown.clear();
    // The first item is complete and the second lacks its id. Checking everything before showing
    // anything avoids a menu with some items missing.
    auto no_id = call("main", "plugin:menu|popup", R"({"x":10,"y":20,"items":[{"id":"a","text":"A"},{"text":"-"}]})");
    EXPECT_FALSE(no_id.ok);
    EXPECT_EQ(no_id.text, "invalid args `items` for command `plugin:menu|popup`: missing field `id`");
    EXPECT_TRUE(shown.empty());

    // Separators and submenus: a leaf inside a submenu answers like any other item.
    app.set_popup_menu_responder([&](const std::vector<platform::MenuItem>& items) -> std::optional<std::string> {
        shown = items;
        return items.at(2).children.at(1).id;
    });
    // The responder goes to item 2, split, and takes its child 1, right. That child is disabled,
    // yet its id is the answer: the bridge passes on whatever the menu reports and leaves it to
    // the platform to prevent such a choice.
    auto nested = call("main", "plugin:menu|popup",
                       R"({"x":1,"y":2,"items":[{"id":"a","text":"A"},{"id":"","text":"","separator":true},)"
                       R"({"id":"split","text":"Split","items":[{"id":"left","text":"Left"},)"
                       R"({"id":"right","text":"Right","enabled":false}]},)"
                       R"({"id":"group","text":"Move to group","enabled":false,"items":[{"id":"g","text":"G"}]}]})");
    EXPECT_TRUE(nested.ok) << nested.text;
    EXPECT_EQ(nested.text, R"("right")");
    ASSERT_EQ(shown.size(), 4u);
    // The separator has an empty id and an empty text, which is accepted because both keys are
    // present.
    EXPECT_EQ(shown[1].kind, platform::MenuItem::Kind::Separator);
    // No key states the kind: having an items list is what makes an entry a submenu.
    EXPECT_EQ(shown[2].kind, platform::MenuItem::Kind::Submenu);
    EXPECT_EQ(shown[2].children.size(), 2u);
    // The enabled flag is read for children as it is at the top level, and on a submenu as a
    // whole, as the next check shows.
    EXPECT_FALSE(shown[2].children[1].enabled);
    EXPECT_FALSE(shown[3].enabled);
    // Opened from the keyboard, the menu shows with its first item selected; otherwise with none.
    app.set_popup_menu_responder({});
    // Empties the log, so that the menus opened earlier in this test do not count below.
    app.clear_requests();
    EXPECT_TRUE(
        call("main", "plugin:menu|popup", R"({"x":3,"y":4,"selectFirst":true,"items":[{"id":"a","text":"A"}]})").ok);
    EXPECT_TRUE(
        call("main", "plugin:menu|popup", R"({"x":3,"y":4,"selectFirst":null,"items":[{"id":"a","text":"A"}]})").ok);
    // Null means the flag is absent, but a number is refused, so this call must not reach the
    // platform.
    EXPECT_FALSE(
        call("main", "plugin:menu|popup", R"({"x":3,"y":4,"selectFirst":1,"items":[{"id":"a","text":"A"}]})").ok);
    auto popups = app.requests("popup_menu");
    // Three calls were made and two were valid, so two requests are expected.
    ASSERT_EQ(popups.size(), 2u);
    // The detail holds the position with six decimals, followed by the word first when the first
    // item is selected.
    EXPECT_EQ(popups[0].detail, "3.000000,4.000000,first");
    EXPECT_EQ(popups[1].detail, "3.000000,4.000000");
    // Deeper than a menu of submenus of submenus, or items that are no list: refused whole.
    shown.clear();
    // D holds E, E holds F, and F has items of its own, which is one level too many. Without the
    // list in F the nesting would be within the limit.
    const std::string deep = R"({"id":"d","text":"D","items":[{"id":"e","text":"E","items":[{"id":"f","text":"F",)"
                             R"("items":[{"id":"g","text":"G"}]}]}]})";
    EXPECT_FALSE(call("main", "plugin:menu|popup", R"({"x":1,"y":2,"items":[)" + deep + "]}").ok);
    // The items value has to be a list at every level, so a number in its place is refused and not
    // taken for an empty submenu.
    EXPECT_FALSE(call("main", "plugin:menu|popup", R"({"x":1,"y":2,"items":[{"id":"a","text":"A","items":3}]})").ok);
    EXPECT_FALSE(
        call("main", "plugin:menu|popup", R"({"x":1,"y":2,"items":[{"id":"a","text":"A","separator":"yes"}]})").ok);
    EXPECT_TRUE(shown.empty());

    // Dialogs that nobody answers are cancelled: null, for open and for save.
    EXPECT_EQ(call("main", "plugin:dialog|open", "{}").text, "null");
    // No panel responder has been set in this test, and those of the previous test went away with
    // its fixture, so nobody answers this dialog.
    auto saved = call("main", "plugin:dialog|save", R"({"defaultPath":"/home/u/bookmarks.html"})");
    EXPECT_TRUE(saved.ok);
    EXPECT_EQ(saved.text, "null");
    // The request is recorded even though the dialog was cancelled, so its options can be checked.
    ASSERT_FALSE(app.file_dialogs().empty());
    // The default path is split at its last slash: bookmarks.html becomes the proposed name and
    // /home/u the directory the panel starts in.
    EXPECT_EQ(app.file_dialogs().back().proposed_name, "bookmarks.html");
    EXPECT_EQ(app.file_dialogs().back().directory, std::optional<std::string>("/home/u"));
}
