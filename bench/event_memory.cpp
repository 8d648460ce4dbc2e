// Memory of the browser process on the event path: 1,000 events of 1 MB sent to an interface
// view through the GTK platform, next to a bare WebKitGTK view that receives the same calls
// in the same run, once with the call's argument released and once without (how a leak of
// one payload per event looks). Run under a display: xvfb-run -a ./build/bench/event_memory

#include "config/asset_server.h"
#include "platform/gtk/gtk_platform.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

using namespace zuvo;
using namespace std::chrono_literals;

namespace {

// Measures how much this process's resident memory grows while 1,000 payloads of 1 MB go to a web
// page, by three routes run one after the other. Each route opens its own page with a counter and
// hands measure one function that sends a payload and one that reads the counter. measure sends a
// warm-up batch, notes the memory, sends the rest batch by batch and notes it again. All waiting
// goes through turn_until, which turns the default GLib context on the calling thread, so
// callbacks arrive only while something waits there.
constexpr int kEvents = 1000;
// Limits how many payloads are under way at once, here about 20 MB. kEvents has to be a multiple
// of it: 1000 / 20 gives 50 batches, while 1010 would give 51 batches and 1020 events.
constexpr int kBatch = 20;
constexpr std::size_t kPayloadBytes = 1 << 20;

// The condition is tested before the deadline, so one that already holds returns true without
// turning the loop. It may itself call turn_until, as the counting functions do.
bool turn_until(const std::function<bool()>& done, std::chrono::milliseconds limit = 60s)
{
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        // TRUE blocks until a source is ready, so the wait does not spin; the deadline is looked
        // at again only after that turn.
        g_main_context_iteration(nullptr, TRUE);
    }
    return true;
}

// Resident memory of this process, in MB.
double rss_mb()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        // Matches only at the start of the line. Behind the six characters of the label stod skips
        // the blanks and stops at the unit, so 204800 kB becomes 200 MB.
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stod(line.substr(6)) / 1024.0;
    }
    return 0;
}

// A JSON string of about 1 MB, as an event payload.
std::string big_payload()
{
    std::string text = "\"";
    // Two bytes are left for the quotes, so the whole text is exactly 1,048,576 bytes. The filler
    // needs no escaping in JSON.
    text.append(kPayloadBytes - 2, 'x');
    text += '"';
    return text;
}

// ok stays false until measure has run to its end; until then the two figures may be unset, and
// main prints a message instead of them.
struct Row {
    const char* what;
    double before = 0;
    double after = 0;
    bool ok = false;
};

// Sends kEvents events, kBatch at a time, waiting until the page has counted each batch.
Row measure(const char* what, const std::function<void()>& send_one, const std::function<int()>& counted)
{
    Row row { what };
    for (int i = 0; i < kBatch; ++i)
        send_one(); // warm-up: the first batch grows the heaps once
    if (!turn_until([&] { return counted() >= kBatch; }))
        return row;
    // Read only once the page has counted the warm-up, so start-up growth stays out of the
    // difference.
    row.before = rss_mb();
    for (int sent = kBatch; sent < kBatch + kEvents; sent += kBatch) {
        for (int i = 0; i < kBatch; ++i)
            send_one();
        // The page's counter is never set back, so targets include the warm-up: 40 after the first
        // measured batch, 1020 after the last.
        const int target = sent + kBatch;
        if (!turn_until([&] { return counted() >= target; }))
            return row;
    }
    row.after = rss_mb();
    row.ok = true;
    return row;
}

// ---- The browser's own path: Platform::emit_event to an interface view ----

int platform_count(platform::Platform& app)
{
    std::optional<std::string> answer;
    (void)app.evaluate_script("main", "window.__count || 0",
                              [&](Result<std::string> r) { answer = r.ok() ? r.value() : "0"; });
    // The answer comes through a callback on the same loop, so it has to be turned here, inside
    // the turn_until of measure.
    turn_until([&] { return answer.has_value(); }, 5s);
    // No answer, an empty one or a failed script counts as 0, which measure takes as not there yet
    // and asks again.
    return answer && !answer->empty() ? std::stoi(*answer) : 0;
}

Row measure_platform(const std::filesystem::path& dir, const std::string& payload)
{
    auto made = platform::create_gtk_platform(
        { .data_dir = dir / "data", .cache_dir = dir / "cache", .quit_on_last_window_closed = false });
    // A row without ok lets main report this route as not run and still print the others.
    if (!made.ok()) {
        std::fprintf(stderr, "%s\n", made.message().c_str());
        return { "Zuvo" };
    }
    auto app = std::move(made).value();
    config::AssetSource source;
    source.has = [](std::string_view key) { return key == "/index.html"; };
    source.contents = [](std::string_view) -> Result<std::string> {
        return std::string("<!doctype html><title>Zuvo</title><body>events</body>");
    };
    app->set_asset_provider(config::make_asset_provider(std::move(source)));
    if (!app->create_window({ .label = "main" }).ok())
        return { "Zuvo" };
    // Asks until the page has its bridge object. An attempt that answers false stopped at the
    // typeof test and registered nothing, and the first true ends the loop, so one event raises
    // the counter by one.
    bool listening = turn_until([&] {
        std::optional<std::string> answer;
        (void)app->evaluate_script("main",
                                   "typeof window.__ZUVO__ === 'object' && (window.__ZUVO__.listen('bench://payload',"
                                   " () => { window.__count = (window.__count || 0) + 1; }), true)",
                                   [&](Result<std::string> r) { answer = r.ok() ? r.value() : ""; });
        turn_until([&] { return answer.has_value(); }, 5s);
        return answer == "true";
    });
    if (!listening)
        return { "Zuvo" };
    // The result of emit_event is dropped: an event that gets lost shows up as a target never
    // reached, which leaves ok false.
    auto row = measure(
        "Zuvo: Platform::emit_event to the interface view",
        [&] { (void)app->emit_event("main", "bench://payload", payload); }, [&] { return platform_count(*app); });
    (void)app->close_window("main");
    // The window gets time to go before app is destroyed and the next route starts. The row is
    // already filled, so a timeout here does not change it.
    turn_until([&] { return app->window_labels().empty(); }, 5s);
    return row;
}

// ---- The reference: a bare view called the same way ----

struct BareView {
    GtkWidget* window = nullptr;
    WebKitWebView* view = nullptr;
    bool ready = false;

    // Blocks until the page has loaded or 20 seconds have passed; the caller must look at ready
    // before sending.
    BareView()
    {
        view = WEBKIT_WEB_VIEW(webkit_web_view_new());
        // Drawn as the browser draws its interface: in software where no compositing manager runs.
        if (!gdk_screen_is_composited(gdk_screen_get_default()))
            webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(view),
                                                             WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
        window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_set_default_size(GTK_WINDOW(window), 400, 300);
        // The container takes over the view's floating reference, so destroying the window in the
        // destructor also lets go of the view.
        gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
        gtk_widget_show_all(window);
        // dispatch parses before it counts, so a payload that is not valid JSON would throw and
        // never be counted.
        webkit_web_view_load_html(view,
                                  "<!doctype html><script>window.__count = 0;"
                                  "window.dispatch = (name, payload) => { JSON.parse(payload); window.__count++; };"
                                  "</script>",
                                  "http://127.0.0.1/");
        ready = turn_until([&] { return !webkit_web_view_is_loading(view); }, 20s);
    }
    ~BareView() { gtk_widget_destroy(window); }

    // The finish call hands its value over to the caller, so it is released here; otherwise the
    // results would add growth of their own to both bare rows.
    static void on_done(GObject* source, GAsyncResult* result, gpointer)
    {
        GError* error = nullptr;
        if (JSCValue* value
            = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error))
            g_object_unref(value);
        g_clear_error(&error);
    }

    void send(const std::string& payload, bool release)
    {
        GVariantBuilder builder;
        g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sv}"));
        // The builder takes the floating strings over, so only the finished dictionary needs an
        // owner. Each dictionary carries its own copy of the payload.
        g_variant_builder_add(&builder, "{sv}", "name", g_variant_new_string("bench://payload"));
        g_variant_builder_add(&builder, "{sv}", "payload", g_variant_new_string(payload.c_str()));
        GVariant* arguments = g_variant_builder_end(&builder);
        // A new variant has a floating reference. Sinking it makes this function the owner, so the
        // dictionary lives through the call and the unref below drops that reference. Without
        // release neither step happens, which is the case of the last row.
        if (release)
            g_variant_ref_sink(arguments);
        // The dictionary's keys become the variables name and payload in the script. The null
        // world is the page's own, where dispatch was defined.
        webkit_web_view_call_async_javascript_function(view, "window.dispatch(name, payload);", -1, arguments, nullptr,
                                                       nullptr, nullptr, on_done, nullptr);
        if (release)
            g_variant_unref(arguments);
    }

    int count()
    {
        std::optional<int> answer;
        // A lambda passed as a C callback can capture nothing, so the address of answer travels as
        // user data.
        webkit_web_view_evaluate_javascript(
            view, "window.__count", -1, nullptr, nullptr, nullptr,
            [](GObject* source, GAsyncResult* result, gpointer data) {
                auto* out = static_cast<std::optional<int>*>(data);
                JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
                *out = value ? jsc_value_to_int32(value) : 0;
                if (value)
                    g_object_unref(value);
            },
            &answer);
        turn_until([&] { return answer.has_value(); }, 5s);
        return answer.value_or(0);
    }
};

// Each call opens a fresh view, because the targets in measure assume a counter that starts at 0.
Row measure_bare(const std::string& payload, bool release)
{
    BareView bare;
    if (!bare.ready)
        return { release ? "bare" : "bare, unreleased" };
    return measure(
        release ? "bare WebKitGTK view, argument released" : "bare WebKitGTK view, argument never released",
        [&] { bare.send(payload, release); }, [&] { return bare.count(); });
}

} // namespace

int main(int argc, char** argv)
{
    gtk_init(&argc, &argv);
    // A writable array, since mkdtemp replaces the X characters in place.
    char pattern[] = "/tmp/zuvo-bench-events-XXXXXX";
    const std::filesystem::path dir = ::mkdtemp(pattern);
    const auto payload = big_payload();

    std::printf("%d events of %zu bytes after a warm-up of %d; resident memory of this process\n", kEvents,
                payload.size(), kBatch);
    std::printf("%-52s %10s %10s %10s\n", "path", "before MB", "after MB", "growth MB");
    // The list is evaluated from left to right before the first row is printed. The unreleased
    // route comes last, so the memory it keeps cannot shift the other two.
    for (auto row : { measure_platform(dir, payload), measure_bare(payload, true), measure_bare(payload, false) }) {
        if (!row.ok)
            std::printf("%-52s (could not run: no display?)\n", row.what);
        else
            std::printf("%-52s %10.1f %10.1f %10.1f\n", row.what, row.before, row.after, row.after - row.before);
    }
    std::filesystem::remove_all(dir);
    return 0;
}
