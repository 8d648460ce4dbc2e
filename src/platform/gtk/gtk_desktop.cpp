// The GTK platform's dealings with the store and the desktop: content rule lists,
// website data, the file manager and other installed browsers.

#include "platform/gtk/gtk_internal.h"

#include <cstdio>
#include <gio/gdesktopappinfo.h>

namespace zuvo::platform {

namespace {

struct FilterJob {
    GtkPlatform* platform;
    std::string identifier;
    std::function<void(Status)> done;
};

void keep_filter(GtkPlatform* platform, const std::string& identifier, WebKitUserContentFilter* filter)
{
    auto& filters = platform->loaded_filters();
    if (auto it = filters.find(identifier); it != filters.end())
        webkit_user_content_filter_unref(it->second);
    filters[identifier] = filter;
}

void on_filter_ready(GObject* source, GAsyncResult* result, gpointer data, bool saved)
{
    std::unique_ptr<FilterJob> job(static_cast<FilterJob*>(data));
    GError* error = nullptr;
    auto* store = WEBKIT_USER_CONTENT_FILTER_STORE(source);
    WebKitUserContentFilter* filter = saved ? webkit_user_content_filter_store_save_finish(store, result, &error)
                                            : webkit_user_content_filter_store_load_finish(store, result, &error);
    Status status;
    if (filter) {
        keep_filter(job->platform, job->identifier, filter);
    } else {
        status = Error { error ? error->message : "the rule list could not be read" };
        g_clear_error(&error);
    }
    if (job->done)
        job->done(status);
}

void on_filter_saved(GObject* source, GAsyncResult* result, gpointer data) { on_filter_ready(source, result, data, true); }
void on_filter_loaded(GObject* source, GAsyncResult* result, gpointer data) { on_filter_ready(source, result, data, false); }

void on_filter_removed(GObject* source, GAsyncResult* result, gpointer data)
{
    std::unique_ptr<FilterJob> job(static_cast<FilterJob*>(data));
    GError* error = nullptr;
    Status status;
    if (!webkit_user_content_filter_store_remove_finish(WEBKIT_USER_CONTENT_FILTER_STORE(source), result, &error)) {
        status = Error { error ? error->message : "the rule list could not be removed" };
        g_clear_error(&error);
    }
    auto& filters = job->platform->loaded_filters();
    if (auto it = filters.find(job->identifier); it != filters.end()) {
        webkit_user_content_filter_unref(it->second);
        filters.erase(it);
    }
    if (job->done)
        job->done(status);
}

struct ListJob {
    std::function<void(Result<std::vector<std::string>>)> done;
};

void on_filters_listed(GObject* source, GAsyncResult* result, gpointer data)
{
    std::unique_ptr<ListJob> job(static_cast<ListJob*>(data));
    gchar** ids = webkit_user_content_filter_store_fetch_identifiers_finish(WEBKIT_USER_CONTENT_FILTER_STORE(source), result);
    std::vector<std::string> out;
    for (gchar** id = ids; id && *id; ++id)
        out.emplace_back(*id);
    g_strfreev(ids);
    if (job->done)
        job->done(std::move(out));
}

struct ClearJob {
    std::function<void(Status)> done;
};

void on_cleared(GObject* source, GAsyncResult* result, gpointer data)
{
    std::unique_ptr<ClearJob> job(static_cast<ClearJob*>(data));
    GError* error = nullptr;
    Status status;
    if (!webkit_website_data_manager_clear_finish(WEBKIT_WEBSITE_DATA_MANAGER(source), result, &error)) {
        status = Error { error ? error->message : "website data could not be cleared" };
        g_clear_error(&error);
    }
    if (job->done)
        job->done(status);
}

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
        GBytes* source = g_bytes_new(json.data(), json.size());
        webkit_user_content_filter_store_save(m_filter_store, identifier.c_str(), source, nullptr, on_filter_saved,
                                              job->release());
        g_bytes_unref(source);
        return {};
    });
}

void GtkPlatform::lookup_rule_list(const std::string& identifier, std::function<void(Status)> done)
{
    auto job = hold(new FilterJob { this, identifier, std::move(done) });
    (void)run_action("lookup_rule_list", {}, [this, identifier, job]() -> Status {
        webkit_user_content_filter_store_load(m_filter_store, identifier.c_str(), nullptr, on_filter_loaded,
                                              job->release());
        return {};
    });
}

void GtkPlatform::remove_rule_list(const std::string& identifier, std::function<void(Status)> done)
{
    auto job = hold(new FilterJob { this, identifier, std::move(done) });
    (void)run_action("remove_rule_list", {}, [this, identifier, job]() -> Status {
        webkit_user_content_filter_store_remove(m_filter_store, identifier.c_str(), nullptr, on_filter_removed,
                                                job->release());
        return {};
    });
}

void GtkPlatform::list_rule_lists(std::function<void(Result<std::vector<std::string>>)> done)
{
    auto job = hold(new ListJob { std::move(done) });
    (void)run_action("list_rule_lists", {}, [this, job]() -> Status {
        webkit_user_content_filter_store_fetch_identifiers(m_filter_store, nullptr, on_filters_listed, job->release());
        return {};
    });
}

Status GtkPlatform::add_rule_list_to_view(const std::string& label, const std::string& identifier)
{
    return run_action("add_rule_list_to_view", m_registry.check_view(label), [this, label, identifier]() -> Status {
        auto* entry = find_view(label);
        if (!entry)
            return Error { no_view_error(label) };
        auto it = m_filters.find(identifier);
        if (it == m_filters.end())
            return Error { "Rule list " + identifier + " is not loaded" };
        webkit_user_content_manager_add_filter(webkit_web_view_get_user_content_manager(entry->view), it->second);
        return {};
    });
}

Status GtkPlatform::remove_rule_lists_from_view(const std::string& label)
{
    return run_action("remove_rule_lists_from_view", m_registry.check_view(label), [this, label]() -> Status {
        auto* entry = find_view(label);
        if (!entry)
            return Error { no_view_error(label) };
        webkit_user_content_manager_remove_all_filters(webkit_web_view_get_user_content_manager(entry->view));
        return {};
    });
}

void GtkPlatform::clear_website_data(std::function<void(Status)> done)
{
    auto job = hold(new ClearJob { std::move(done) });
    (void)run_action("clear_website_data", {}, [this, job]() -> Status {
        WebKitWebsiteDataManager* manager = webkit_web_context_get_website_data_manager(m_page_context);
        webkit_website_data_manager_clear(manager, WEBKIT_WEBSITE_DATA_ALL, 0, nullptr, on_cleared, job->release());
        return {};
    });
}

// ---- Desktop -------------------------------------------------------------------------

namespace {

void open_folder_of(const std::string& path)
{
    GFile* file = g_file_new_for_path(path.c_str());
    GFile* folder = g_file_get_parent(file);
    GError* error = nullptr;
    if (folder) {
        char* uri = g_file_get_uri(folder);
        if (!g_app_info_launch_default_for_uri(uri, nullptr, &error)) {
            std::fprintf(stderr, "could not open the folder of %s: %s\n", path.c_str(), error ? error->message : "");
            g_clear_error(&error);
        }
        g_free(uri);
        g_object_unref(folder);
    }
    g_object_unref(file);
}

void on_show_items(GObject* source, GAsyncResult* result, gpointer data)
{
    std::unique_ptr<std::string> path(static_cast<std::string*>(data));
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    if (reply) {
        g_variant_unref(reply);
        return;
    }
    g_clear_error(&error);
    open_folder_of(*path); // no file manager service: show the folder instead
}

} // namespace

Status GtkPlatform::reveal_file(const std::string& path)
{
    if (!g_path_is_absolute(path.c_str()))
        return Error { "Only absolute paths can be shown" };
    return run_action("reveal_file", {}, [path]() -> Status {
        GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        if (!bus) {
            open_folder_of(path);
            return {};
        }
        GFile* file = g_file_new_for_path(path.c_str());
        char* uri = g_file_get_uri(file);
        const char* uris[] = { uri, nullptr };
        g_dbus_connection_call(bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                               "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr,
                               G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, on_show_items, new std::string(path));
        g_free(uri);
        g_object_unref(file);
        g_object_unref(bus);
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
    GList* apps = g_app_info_get_all_for_type(kType);
    if (!apps) {
        // Without a mimeinfo.cache the type index is empty: read the desktop files.
        GList* all = g_app_info_get_all();
        for (GList* app = all; app; app = app->next) {
            const char* const* types = g_app_info_get_supported_types(G_APP_INFO(app->data));
            bool supports = false;
            for (auto* type = types; type && *type; ++type)
                supports = supports || g_strcmp0(*type, kType) == 0;
            if (supports)
                apps = g_list_append(apps, g_object_ref(app->data));
        }
        g_list_free_full(all, g_object_unref);
    }
    for (GList* app = apps; app; app = app->next) {
        auto* info = G_APP_INFO(app->data);
        const char* id = g_app_info_get_id(info);
        const char* name = g_app_info_get_display_name(info);
        if (id && name)
            out.push_back({ id, name });
    }
    g_list_free_full(apps, g_object_unref);
    return out;
}

Status gio_launch(const std::string& app_id, const std::string& url)
{
    GDesktopAppInfo* app = g_desktop_app_info_new(app_id.c_str());
    if (!app)
        return Error { "No application has the id " + app_id };
    GList uris { const_cast<char*>(url.c_str()), nullptr, nullptr };
    GError* error = nullptr;
    bool launched = g_app_info_launch_uris(G_APP_INFO(app), &uris, nullptr, &error);
    g_object_unref(app);
    if (!launched) {
        std::string message = error ? error->message : "the application could not be started";
        g_clear_error(&error);
        return Error { message };
    }
    return {};
}

} // namespace zuvo::platform
