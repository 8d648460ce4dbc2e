// One synchronous command's round trip from the interface's script to the core and back
// (`get_browser_state` through the access rules, binding and dispatcher, on the GTK
// platform), next to a bare WebKitGTK script-message echo in the same run. Run under a
// display (xvfb-run -a). Each iteration is one batch of sequential awaited calls.

#include "bridge.h"
#include "config/asset_server.h"
#include "platform/gtk/gtk_platform.h"

#include "interleaved.h"

#include <benchmark/benchmark.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

using namespace zuvo;
using namespace std::chrono_literals;

namespace {

// Calls in one batch. Each time is divided by it, so the one closing message of a batch adds
// little to the figure per call.
constexpr int kBatch = 200;

// Turns the default GLib main context on the calling thread until `done` holds. Both rigs depend
// on it: their callbacks run only while someone turns that loop, so a plain sleep here would stall
// the very answer being waited for.
bool turn_until(const std::function<bool()>& done, std::chrono::milliseconds limit = 30s)
{
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        // TRUE lets the iteration block until a source is ready, so waiting burns no CPU that
        // would weigh on the measurement.
        g_main_context_iteration(nullptr, TRUE);
    }
    return true;
}

// Finished bridge batches since the program started. It is not reset: a benchmark reads it before
// sending a batch and waits for that value plus one, so with 7 done it waits for 8.
std::atomic<int> g_batches_done { 0 };

// The command a bridge batch calls last. Its arrival tells the benchmark that all awaited calls
// before it were answered.
Result<Json> batch_done(CommandContext&)
{
    ++g_batches_done;
    return Json();
}

// Wraps `call` in a loop that awaits each answer before sending the next, so batch time divided by
// kBatch is one full round trip, not throughput with calls in flight. The expression is a promise,
// which lets the callers append a `.then` that reports the end.
std::string batch_script(const std::string& call)
{
    return "(async () => { for (let i = 0; i < " + std::to_string(kBatch) + "; ++i) await " + call + "; })()";
}

// ---- The bridge: interface script -> platform -> access rules -> dispatcher -> command ----

struct BridgeRig {
    std::filesystem::path dir;
    std::unique_ptr<platform::Platform> app;
    BrowserState state;
    std::vector<bridge::CommandSpec> table;
    std::vector<config::Permission> permissions;
    std::vector<config::Capability> capabilities;
    std::optional<config::AccessRules> rules;
    std::unique_ptr<bridge::Dispatcher> dispatcher;
    // Stays false when the constructor returns early or the page never answers; the benchmarks
    // then skip instead of running.
    bool ready = false;
    // Total time spent in the invoke handler and, below, the number of calls it took. Both grow
    // over the whole run and include the closing `bench_batch_done`, so a full batch adds 201
    // calls, not 200.
    long long handler_ns = 0;
    long long handled = 0;

    // Builds the parts in the order they need each other: platform, command table, access rules,
    // dispatcher, then the window whose page makes the calls. The handler and the asset provider
    // are set before the window is created, so that its first load finds both.
    BridgeRig()
    {
        char pattern[] = "/tmp/zuvo-bench-bridge-XXXXXX";
        dir = ::mkdtemp(pattern);
        auto made = platform::create_gtk_platform(
            { .data_dir = dir / "data", .cache_dir = dir / "cache", .quit_on_last_window_closed = false });
        if (!made.ok()) {
            std::fprintf(stderr, "%s\n", made.message().c_str());
            return;
        }
        app = std::move(made).value();
        auto shipped = bridge::command_table();
        // Works on copies of the shipped table, permissions and capabilities, so the benchmark's
        // own command goes through the same rules as the real ones.
        table.assign(shipped.begin(), shipped.end());
        table.push_back(bridge::command<&batch_done>("bench_batch_done", bridge::Runs::Main, bridge::kState, "null"));
        auto perms = config::permissions();
        permissions.assign(perms.begin(), perms.end());
        // The added command needs three matching entries: its row in the table, a permission that
        // lists it, and a capability that grants this permission to the label "main", which is the
        // label of the window created below.
        permissions.push_back({ "bench", { "bench_batch_done" } });
        auto caps = config::capabilities();
        capabilities.assign(caps.begin(), caps.end());
        capabilities.push_back(
            { .identifier = "bench", .webview_label_patterns = { "main" }, .permissions = { "bench" } });
        rules = config::AccessRules::build(capabilities, permissions).value();
        dispatcher = std::make_unique<bridge::Dispatcher>(*app, state, table, *rules);
        // The dispatcher as install() would set it, timed.
        app->set_invoke_handler([this](platform::Invocation call) {
            // Measures only what happens before handle() returns; the trips between the page and
            // this process are outside it.
            auto t0 = std::chrono::steady_clock::now();
            dispatcher->handle(std::move(call));
            handler_ns
                += std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - t0).count();
            ++handled;
        });

        config::AssetSource source;
        source.has = [](std::string_view key) { return key == "/index.html"; };
        source.contents = [](std::string_view) -> Result<std::string> {
            return std::string("<!doctype html><title>Zuvo</title><body>bench</body>");
        };
        app->set_asset_provider(config::make_asset_provider(std::move(source)));
        if (!app->create_window({ .label = "main" }).ok())
            return;
        ready = turn_until([&] {
            std::optional<std::string> answer;
            (void)app->evaluate_script("main", "typeof window.__ZUVO__",
                                       [&](Result<std::string> r) { answer = r.ok() ? r.value() : ""; });
            turn_until([&] { return answer.has_value(); }, 5s);
            // The result arrives as JSON text, so the string keeps its quotes. A page without the
            // object gives "undefined" and a failed evaluation gives an empty text; neither
            // matches, and the outer loop asks again.
            return answer == "\"object\"";
        });
    }

    ~BridgeRig()
    {
        // Detaches the handler first, so that no late call reaches the dispatcher once it is gone,
        // then turns the loop until the window has really closed. The dispatcher was built on *app
        // and therefore goes before it; the directories go last, when nothing uses them.
        if (app) {
            app->set_invoke_handler(nullptr);
            (void)app->close_window("main");
            turn_until([&] { return app->window_labels().empty(); }, 5s);
        }
        dispatcher.reset();
        app.reset();
        std::filesystem::remove_all(dir);
    }
};

// The benchmark functions are registered before main() runs and receive only their state, so they
// reach the rig through this pointer, which main() sets before running them.
BridgeRig* g_bridge = nullptr;

// Times whole batches through the real bridge. An iteration ends when the closing command has
// raised the count, not when run_script returns.
void BM_BridgeRoundTrip(benchmark::State& state)
{
    if (!g_bridge || !g_bridge->ready) {
        state.SkipWithError("the GTK platform could not start (no display?)");
        return;
    }
    auto script = batch_script("window.__ZUVO__.invoke('get_browser_state', {})")
        + ".then(() => window.__ZUVO__.invoke('bench_batch_done', {}))";
    for (auto _ : state) {
        // Read before the script is sent; read afterwards, it could already include this batch and
        // the wait would be for one too many.
        int target = g_batches_done + 1;
        (void)g_bridge->app->run_script("main", script);
        if (!turn_until([&] { return g_batches_done >= target; })) {
            state.SkipWithError("a batch never finished");
            return;
        }
    }
    state.counters["calls"] = benchmark::Counter(double(state.iterations()) * kBatch);
    // A rate is calls per second; kInvert turns it into seconds per call. Ten iterations in 0.5 s
    // are 2000 calls, shown as 0.00025 s, or 250 µs.
    state.counters["per_call"] = benchmark::Counter(double(state.iterations()) * kBatch,
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// ---- The reference: a bare script-message handler that answers its message back ----

struct EchoRig {
    GtkWidget* window = nullptr;
    WebKitWebView* view = nullptr;
    std::atomic<int> batches_done { 0 };
    bool ready = false;

    // Answers with the very value it received, which resolves the promise that the page's
    // postMessage returned. No parsing, rule or lookup takes place, so this is the floor set by
    // WebKit itself. TRUE says the message has been taken care of.
    static gboolean on_echo_with_reply(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                       gpointer)
    {
        webkit_script_message_reply_return_value(reply, value);
        return TRUE;
    }

    // Takes the closing message of an echo batch. It needs no reply, so it uses the plain kind of
    // handler.
    static void on_done(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer data)
    {
        ++static_cast<EchoRig*>(data)->batches_done;
    }

    EchoRig()
    {
        auto* manager = webkit_user_content_manager_new();
        // Each signal is connected before its handler name is registered, so no message can arrive
        // while nobody listens.
        g_signal_connect(manager, "script-message-with-reply-received::echo", G_CALLBACK(on_echo_with_reply), this);
        webkit_user_content_manager_register_script_message_handler_with_reply(manager, "echo", nullptr);
        g_signal_connect(manager, "script-message-received::done", G_CALLBACK(on_done), this);
        webkit_user_content_manager_register_script_message_handler(manager, "done");
        // The content manager can be given to a view only at construction, hence g_object_new with
        // the property. The view takes its own reference, so the one held here is dropped on the
        // next line.
        view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", manager, nullptr));
        g_object_unref(manager);
        // Drawn as the browser draws its interface: in software where no compositing manager runs.
        if (!gdk_screen_is_composited(gdk_screen_get_default()))
            webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(view),
                                                             WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
        window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_set_default_size(GTK_WINDOW(window), 400, 300);
        gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
        gtk_widget_show_all(window);
        webkit_web_view_load_html(view, "<!doctype html><title>echo</title><body>echo</body>", "http://127.0.0.1/");
        ready = turn_until([&] { return !webkit_web_view_is_loading(view); }, 20s);
    }

    ~EchoRig()
    {
        // Destroying the top-level window also destroys the view inside it.
        if (window)
            gtk_widget_destroy(window);
    }
};

EchoRig* g_echo = nullptr;

// The same batches as the bridge benchmark but with WebKit alone, so the difference between the
// two is what the platform, access rules, dispatcher and command add.
void BM_BareWebKitEcho(benchmark::State& state)
{
    if (!g_echo || !g_echo->ready) {
        state.SkipWithError("the echo view could not start (no display?)");
        return;
    }
    // The message is the same JSON text the bridge carries for get_browser_state.
    auto script = batch_script("window.webkit.messageHandlers.echo.postMessage('[\"get_browser_state\",\"{}\"]')")
        + ".then(() => window.webkit.messageHandlers.done.postMessage(0))";
    for (auto _ : state) {
        int target = g_echo->batches_done + 1;
        // Passes no callback: the end of the batch is known from the "done" message, not from the
        // evaluation.
        webkit_web_view_evaluate_javascript(g_echo->view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                            nullptr);
        if (!turn_until([&] { return g_echo->batches_done >= target; })) {
            state.SkipWithError("a batch never finished");
            return;
        }
    }
    state.counters["calls"] = benchmark::Counter(double(state.iterations()) * kBatch);
    state.counters["per_call"] = benchmark::Counter(double(state.iterations()) * kBatch,
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Both in one loop, batch by batch, so that a busy machine weighs on both alike; the
// counters are the medians per call and their ratio.
void BM_AlternatingMedians(benchmark::State& state)
{
    if (!g_bridge || !g_bridge->ready || !g_echo || !g_echo->ready) {
        state.SkipWithError("the GTK platform could not start (no display?)");
        return;
    }
    auto bridge_script = batch_script("window.__ZUVO__.invoke('get_browser_state', {})")
        + ".then(() => window.__ZUVO__.invoke('bench_batch_done', {}))";
    auto echo_script = batch_script("window.webkit.messageHandlers.echo.postMessage('[\"get_browser_state\",\"{}\"]')")
        + ".then(() => window.webkit.messageHandlers.done.postMessage(0))";
    std::vector<double> bridge_us, echo_us;
    for (auto _ : state) {
        // `middle` both ends the bridge's share and starts the echo's, so each iteration gives one
        // sample of each. A bridge batch of 50 ms is stored as 50000 / 200 = 250 µs per call.
        auto start = std::chrono::steady_clock::now();
        int target = g_batches_done + 1;
        (void)g_bridge->app->run_script("main", bridge_script);
        if (!turn_until([&] { return g_batches_done >= target; }))
            return state.SkipWithError("a batch never finished");
        auto middle = std::chrono::steady_clock::now();
        int echo_target = g_echo->batches_done + 1;
        webkit_web_view_evaluate_javascript(g_echo->view, echo_script.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                            nullptr);
        if (!turn_until([&] { return g_echo->batches_done >= echo_target; }))
            return state.SkipWithError("a batch never finished");
        auto end = std::chrono::steady_clock::now();
        bridge_us.push_back(std::chrono::duration<double, std::micro>(middle - start).count() / kBatch);
        echo_us.push_back(std::chrono::duration<double, std::micro>(end - middle).count() / kBatch);
    }
    // Takes a copy, so the samples keep their order. With an even count it picks the upper of the
    // two middle values: 1, 2, 3, 4 gives 3.
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v.empty() ? 0.0 : v[v.size() / 2];
    };
    double bridge = median(bridge_us), echo = median(echo_us);
    state.counters["bridge_us_per_call"] = bridge;
    state.counters["echo_us_per_call"] = echo;
    state.counters["ratio"] = echo > 0 ? bridge / echo : 0;
    // Time inside the invoke handler per call: dispatch, command and the platform's answer.
    state.counters["handler_us"]
        = g_bridge->handled ? double(g_bridge->handler_ns) / 1000.0 / double(g_bridge->handled) : 0;
}

} // namespace

// Real time is needed in all three: most of the work happens in WebKit's processes while this
// thread blocks in the main loop, and its CPU time would miss that.
BENCHMARK(BM_BareWebKitEcho)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_BridgeRoundTrip)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_AlternatingMedians)->Unit(benchmark::kMillisecond)->MinTime(4.0)->UseRealTime();

int main(int argc, char** argv)
{
    auto arguments = zuvo::bench::interleaved_arguments(argc, argv);
    int count = int(arguments.size()) - 1;
    benchmark::Initialize(&count, arguments.data());
    // The bridge rig must come first, since the echo rig creates GTK widgets at once. They are
    // deleted in reverse, so the echo's window goes while the platform still exists.
    g_bridge = new BridgeRig; // initialises GTK
    g_echo = new EchoRig;
    benchmark::RunSpecifiedBenchmarks();
    delete g_echo;
    delete g_bridge;
    benchmark::Shutdown();
    return 0;
}
