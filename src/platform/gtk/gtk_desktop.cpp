// The GTK platform's dealings with the store and the desktop: content rule lists,
// website data, the file manager and other installed browsers.

#include "platform/gtk/gtk_internal.h"
#include "platform/gtk/gtk_platform.h"

#include "core/files.h"

#include <cstdio>
#include <gio/gdesktopappinfo.h>

namespace zuvo::platform {

namespace {

// Manages compiled content filters in WebKit's filter store, clears website data, shows files in
// the file manager and finds and starts applications that open https addresses. The asynchronous
// store calls follow one path: the caller's `done` goes into a heap job, `hold` keeps that job
// until the action given to `run_action` starts the engine call, and `release()` then passes it as
// user data to the callback, which takes it back, finishes the call and reports. Compiled or
// loaded filters land in the platform's `loaded_filters()` map, keyed by identifier. Adding a
// filter to a view reads only filters already in memory, so a compile or look-up has to finish
// first.
struct FilterJob {
    GtkPlatform* platform;
    std::string identifier;
    std::function<void(Status)> done;
};

// Takes over the reference that the store's finish call returned; the caller must not release the
// filter afterwards.
void keep_filter(GtkPlatform* platform, const std::string& identifier, WebKitUserContentFilter* filter)
{
    // A list compiled again replaces the one loaded before.
    platform->loaded_filters()[identifier] = ContentFilterPtr(filter);
}

// Common end of compiling and looking up. `saved` must match the call that was started, since
// WebKit pairs a save with its own finish function and a load with another; the two small
// callbacks below exist to supply that flag, which the GAsyncReadyCallback signature has no room
// for.
void on_filter_ready(GObject* source, GAsyncResult* result, gpointer data, bool saved)
{
    std::unique_ptr<FilterJob> job(static_cast<FilterJob*>(data));
    GErrorPtr error;
    auto* store = WEBKIT_USER_CONTENT_FILTER_STORE(source);
    WebKitUserContentFilter* filter = saved ? webkit_user_content_filter_store_save_finish(store, result, error.out())
                                            : webkit_user_content_filter_store_load_finish(store, result, error.out());
    Status status;
    // The filter is put in the map before `done` runs, so `done` can already find it there. On
    // failure the map is left as it was, and a filter loaded earlier under this identifier stays.
    if (filter)
        keep_filter(job->platform, job->identifier, filter);
    else
        status = Error { error.message_or("the rule list could not be read") };
    if (job->done)
        job->done(status);
}

void on_filter_saved(GObject* source, GAsyncResult* result, gpointer data)
{
    on_filter_ready(source, result, data, true);
}
void on_filter_loaded(GObject* source, GAsyncResult* result, gpointer data)
{
    on_filter_ready(source, result, data, false);
}

void on_filter_removed(GObject* source, GAsyncResult* result, gpointer data)
{
    std::unique_ptr<FilterJob> job(static_cast<FilterJob*>(data));
    GErrorPtr error;
    Status status;
    if (!webkit_user_content_filter_store_remove_finish(WEBKIT_USER_CONTENT_FILTER_STORE(source), result, error.out()))
        status = Error { error.message_or("the rule list could not be removed") };
    // Dropped from memory even when the store reports a failure, while `done` still hears the
    // error. A view that was given the filter keeps its own reference until its filters are
    // removed.
    job->platform->loaded_filters().erase(job->identifier);
    if (job->done)
        job->done(status);
}

struct ListJob {
    std::function<void(Result<std::vector<std::string>>)> done;
};

// This finish call has no error to report, so `done` gets a list in any case: a null result
// becomes an empty one.
void on_filters_listed(GObject* source, GAsyncResult* result, gpointer data)
{
    std::unique_ptr<ListJob> job(static_cast<ListJob*>(data));
    GStrvPtr ids(
        webkit_user_content_filter_store_fetch_identifiers_finish(WEBKIT_USER_CONTENT_FILTER_STORE(source), result));
    std::vector<std::string> out;
    for (gchar** id = ids.get(); id && *id; ++id)
        out.emplace_back(*id);
    if (job->done)
        job->done(std::move(out));
}

// One clearing of several stores: `done` hears once, after the last, with the first failure.
struct ClearJob {
    std::function<void(Status)> done;
    // Clear calls still running. Callbacks share this one job, so the count decides which of them
    // frees it.
    std::size_t pending = 0;
    Status outcome;
};

void on_cleared(GObject* source, GAsyncResult* result, gpointer data)
{
    auto* job = static_cast<ClearJob*>(data);
    GErrorPtr error;
    // The finish call stands first in the condition so that it runs for each store, even after a
    // failure. `outcome` tests true only while no error is recorded, which keeps the first error
    // and ignores later ones.
    if (!webkit_website_data_manager_clear_finish(WEBKIT_WEBSITE_DATA_MANAGER(source), result, error.out())
        && job->outcome)
        job->outcome = Error { error.message_or("website data could not be cleared") };
    // With three stores the count goes 3, 2, 1, 0: the first two callbacks return here and leave
    // the job alone, and the third takes ownership, reports and frees it.
    if (--job->pending > 0)
        return;
    std::unique_ptr<ClearJob> owned(job);
    if (owned->done)
        owned->done(owned->outcome);
}

// Makes a move-only job capturable by a lambda that may be copied: the copies share one owner.
// Once the action calls `release()`, the engine callback owns the job. If the action is dropped
// without running, the job is freed with the last copy and its `done` is not called.
template<typename Job>
std::shared_ptr<std::unique_ptr<Job>> hold(Job* job)
{
    return std::make_shared<std::unique_ptr<Job>>(job);
}

} // namespace

void GtkPlatform::compile_rule_list(const std::string& identifier, const std::string& json,
                                    std::function<void(Status)> done)
{
    auto job = hold(new FilterJob { this, identifier, std::move(done) });
    (void)run_action("compile_rule_list", {}, [this, identifier, json, job]() -> Status {
        // g_bytes_new copies the text, and the store holds its own reference to the bytes, so they
        // outlive this lambda while the compilation goes on.
        GBytesPtr source(g_bytes_new(json.data(), json.size()));
        webkit_user_content_filter_store_save(m_filter_store.get(), identifier.c_str(), source.get(), nullptr,
                                              on_filter_saved, job->release());
        return {};
    });
}

// Puts a list shipped in compiled form where the look-up can find it, sparing a compilation. An
// identifier with no prebuilt list is left alone, and a failed write is only logged: the look-up
// that follows reports the missing list.
void GtkPlatform::place_prebuilt_rule_list(const std::string& identifier)
{
    for (const auto& list : m_options.prebuilt_rule_lists) {
        if (list.identifier != identifier)
            continue;
        // For the identifier "ads" this gives content-rule-lists/ContentRuleList-ads under the
        // data directory.
        const auto path = m_options.data_dir / "content-rule-lists" / ("ContentRuleList-" + identifier);
        std::error_code error;
        // A file already there wins, so a list compiled later is not overwritten by the shipped
        // one. A merely missing file leaves `error` clear; any other failure to check it also ends
        // here, without writing.
        if (std::filesystem::exists(path, error) || error)
            return;
        // An engine of another version refuses it at the look-up, and the list is compiled.
        if (auto written = write_file_atomically(path, list.stored); !written)
            std::fprintf(stderr, "could not store the prebuilt rule list %s: %s\n", identifier.c_str(),
                         written.message().c_str());
        return;
    }
}

void GtkPlatform::lookup_rule_list(const std::string& identifier, std::function<void(Status)> done)
{
    auto job = hold(new FilterJob { this, identifier, std::move(done) });
    (void)run_action("lookup_rule_list", {}, [this, identifier, job]() -> Status {
        // Has to come before the load is started, and the write is complete when it returns, so
        // this same look-up can already use the file.
        place_prebuilt_rule_list(identifier);
        webkit_user_content_filter_store_load(m_filter_store.get(), identifier.c_str(), nullptr, on_filter_loaded,
                                              job->release());
        return {};
    });
}

void GtkPlatform::remove_rule_list(const std::string& identifier, std::function<void(Status)> done)
{
    // The identifier travels in the job because the finish call tells only success or failure, and
    // the callback needs it to drop the loaded filter.
    auto job = hold(new FilterJob { this, identifier, std::move(done) });
    (void)run_action("remove_rule_list", {}, [this, identifier, job]() -> Status {
        webkit_user_content_filter_store_remove(m_filter_store.get(), identifier.c_str(), nullptr, on_filter_removed,
                                                job->release());
        return {};
    });
}

void GtkPlatform::list_rule_lists(std::function<void(Result<std::vector<std::string>>)> done)
{
    auto job = hold(new ListJob { std::move(done) });
    (void)run_action("list_rule_lists", {}, [this, job]() -> Status {
        webkit_user_content_filter_store_fetch_identifiers(m_filter_store.get(), nullptr, on_filters_listed,
                                                           job->release());
        return {};
    });
}

Status GtkPlatform::add_rule_list_to_view(const std::string& label, const std::string& identifier)
{
    return run_action("add_rule_list_to_view", m_registry.check_view(label), [this, label, identifier]() -> Status {
        auto* entry = find_view(label);
        if (!entry)
            return Error { no_view_error(label) };
        // Nothing is read from the store here: a list that exists only on disk is an error until
        // it has been looked up.
        auto it = m_filters.find(identifier);
        if (it == m_filters.end())
            return Error { "Rule list " + identifier + " is not loaded" };
        webkit_user_content_manager_add_filter(webkit_web_view_get_user_content_manager(entry->view), it->second.get());
        return {};
    });
}

Status GtkPlatform::remove_rule_lists_from_view(const std::string& label)
{
    return run_action("remove_rule_lists_from_view", m_registry.check_view(label), [this, label]() -> Status {
        auto* entry = find_entry(label);
        if (!entry)
            return Error { no_view_error(label) };
        if (!entry->view)
            return {}; // it has none yet
        // Detaches all filters from this view's content manager, whichever identifier they had.
        // The store and the loaded filters are untouched, so they can be added again without
        // another look-up.
        webkit_user_content_manager_remove_all_filters(webkit_web_view_get_user_content_manager(entry->view));
        return {};
    });
}

void GtkPlatform::clear_website_data(std::function<void(Status)> done)
{
    auto job = hold(new ClearJob { std::move(done) });
    (void)run_action("clear_website_data", {}, [this, job]() -> Status {
        // The shared persistent store, and each open private page's own ephemeral one.
        std::vector<WebKitWebsiteDataManager*> managers { webkit_web_context_get_website_data_manager(page_context()) };
        // Pages that are not ephemeral are skipped because the shared store above already covers
        // them; an entry may also have no view yet.
        for (auto& [label, entry] : m_views) {
            if (entry->kind == ViewKind::Page && entry->view && webkit_web_view_is_ephemeral(entry->view))
                managers.push_back(webkit_web_view_get_website_data_manager(entry->view));
        }
        auto* clearing = job->release();
        // Set in full before the first clear starts, so no callback can see the count reach zero
        // early. It is at least 1, as the shared store is always in the list.
        clearing->pending = managers.size();
        // The time span of 0 clears data of any age.
        for (auto* manager : managers)
            webkit_website_data_manager_clear(manager, WEBKIT_WEBSITE_DATA_ALL, 0, nullptr, on_cleared, clearing);
        return {};
    });
}

// ---- Desktop -------------------------------------------------------------------------

namespace {

void open_folder_of(const std::string& path)
{
    GObjectPtr<GFile> file(g_file_new_for_path(path.c_str()));
    // The root directory has no parent; then there is no folder to open.
    GObjectPtr<GFile> folder(g_file_get_parent(file.get()));
    if (!folder)
        return;
    GCharPtr uri(g_file_get_uri(folder.get()));
    GErrorPtr error;
    if (!g_app_info_launch_default_for_uri(uri.get(), nullptr, error.out()))
        std::fprintf(stderr, "could not open the folder of %s: %s\n", path.c_str(), error.message_or("").c_str());
}

// Any failed call ends in the fallback, a timeout after five seconds included. The path was copied
// to the heap for this callback, which frees it.
void on_show_items(GObject* source, GAsyncResult* result, gpointer data)
{
    std::unique_ptr<std::string> path(static_cast<std::string*>(data));
    GErrorPtr error;
    GVariantPtr reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, error.out()));
    if (reply)
        return;
    open_folder_of(*path); // no file manager service: show the folder instead
}

} // namespace

Status GtkPlatform::reveal_file(const std::string& path)
{
    // GIO would resolve a relative path against the process's working directory and could show a
    // different file.
    if (!g_path_is_absolute(path.c_str()))
        return Error { "Only absolute paths can be shown" };
    // Success means the request was sent or the fallback tried: the file manager answers later, in
    // `on_show_items`, and a failure there is only logged.
    return run_action("reveal_file", {}, [path]() -> Status {
        GObjectPtr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
        if (!bus) {
            open_folder_of(path);
            return {};
        }
        GObjectPtr<GFile> file(g_file_new_for_path(path.c_str()));
        GCharPtr uri(g_file_get_uri(file.get()));
        // The `^as` in the format reads a null-terminated array and copies its strings, so `uri`
        // may be freed while the call is still under way.
        const char* uris[] = { uri.get(), nullptr };
        // The call takes the floating parameters.
        g_dbus_connection_call(bus.get(), "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                               "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr,
                               G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, on_show_items, new std::string(path));
        return {};
    });
}

std::vector<InstalledApp> GtkPlatform::installed_browsers()
{
    return gio_https_handlers();
}

Status GtkPlatform::launch_app(const std::string& app_id, const std::string& url)
{
    return gio_launch(app_id, url);
}

std::vector<InstalledApp> gio_https_handlers()
{
    static const char* kType = "x-scheme-handler/https";
    std::vector<InstalledApp> out;
    GObjectListPtr apps(g_app_info_get_all_for_type(kType));
    if (!apps) {
        // Without a mimeinfo.cache the type index is empty: read the desktop files.
        GObjectListPtr all(g_app_info_get_all());
        for (GList* app = all.get(); app; app = app->next) {
            const char* const* types = g_app_info_get_supported_types(G_APP_INFO(app->data));
            bool supports = false;
            for (auto* type = types; type && *type; ++type)
                supports = supports || g_strcmp0(*type, kType) == 0;
            // `apps` gives up its list for the append and takes back the head, which is new on the
            // first append. The extra reference is needed because `all` drops its own at the end
            // of this block.
            if (supports)
                apps.reset(g_list_append(apps.release(), g_object_ref(app->data)));
        }
    }
    for (GList* app = apps.get(); app; app = app->next) {
        auto* info = G_APP_INFO(app->data);
        // One that takes only files (%f) would start without the address: not a browser here.
        if (!g_app_info_supports_uris(info))
            continue;
        const char* id = g_app_info_get_id(info);
        const char* name = g_app_info_get_display_name(info);
        // The id is what `gio_launch` later finds the application by, so an entry without one
        // could not be started.
        if (id && name)
            out.push_back({ id, name });
    }
    return out;
}

Status gio_launch(const std::string& app_id, const std::string& url)
{
    // Expects a desktop file id such as "browser.desktop", the form `gio_https_handlers` returns.
    GObjectPtr<GDesktopAppInfo> app(g_desktop_app_info_new(app_id.c_str()));
    if (!app)
        return Error { "No application has the id " + app_id };
    // GIO would start a files-only application without the address and call that a success.
    if (!g_app_info_supports_uris(G_APP_INFO(app.get())))
        return Error { "it cannot open web addresses" };
    // A one-element list on the stack: GIO only reads it during the call, so it needs no freeing
    // and the const_cast changes nothing.
    GList uris { const_cast<char*>(url.c_str()), nullptr, nullptr };
    GErrorPtr error;
    if (!g_app_info_launch_uris(G_APP_INFO(app.get()), &uris, nullptr, error.out()))
        return Error { error.message_or("the application could not be started") };
    return {};
}

} // namespace zuvo::platform
