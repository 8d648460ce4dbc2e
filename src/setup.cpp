#include "setup.h"

#include "bridge.h"
#include "browser/address.h"
#include "browser/database.h"
#include "browser/filtering.h"
#include "config/app_config.h"
#include "config/labels.h"
#include "core/files.h"
#include "core/paths.h"
#include "core/main_thread.h"
#include "core/pools.h"
#include "events.h"
#include "services/menu.h"
#include "page_access.h"
#include "rule_lists.h"
#include "services/bookmarks.h"
#include "services/downloads.h"
#include "services/history.h"
#include "services/launch.h"
#include "services/status_toast.h"
#include "session.h"
#include "webviews.h"
#include "windows.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <set>
#include <sys/stat.h>

namespace zuvo {

namespace {

constexpr const char* kBlankPage = "about:blank";

// The locks are new during start-up; a poisoned one means something is badly wrong.
template<typename T>
Result<typename Guarded<T>::Lock> startup_lock(Guarded<T>& member, const char* what)
{
    auto lock = member.lock();
    if (!lock)
        return Error { std::string(what) + " lock poisoned" };
    return lock;
}

// An empty value counts as unset: SQLite would open a temporary database for it, and every
// visit and bookmark would vanish at exit.
std::filesystem::path database_path(const std::filesystem::path& data_dir)
{
    const char* value = std::getenv("ZUVO_DATABASE_PATH");
    if (value && *value)
        return value;
    return data_dir / "browser.sqlite";
}

std::optional<std::uint64_t> tab_number(std::string_view id)
{
    if (!id.starts_with("tab-") || id.size() == 4)
        return std::nullopt;
    std::uint64_t number = 0;
    auto digits = id.substr(4);
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    if (error != std::errc() || end != digits.data() + digits.size())
        return std::nullopt;
    return number;
}

// The database with its history cache, opened and filled on a thread of its own.
struct OpenedDatabase {
    BrowserDatabase database;
    std::vector<HistoryEntry> history;
};

Result<OpenedDatabase> open_database(const std::filesystem::path& db_path, const std::filesystem::path& session_path)
{
    auto database = TRY(BrowserDatabase::open(db_path.string()));
    TRY(database.import_history_once(read_legacy_history(session_path)));
    auto history = TRY(database.history(std::nullopt, static_cast<std::int64_t>(kMaxHistoryCache)));
    return OpenedDatabase { std::move(database), std::move(history) };
}

Status store_database(BrowserState& state, Result<OpenedDatabase> opened)
{
    if (!opened)
        return opened.error();
    {
        auto slot = TRY(startup_lock(state.database, "database"));
        *slot = std::move(opened.value().database);
    }
    auto cache = TRY(startup_lock(state.history_cache, "history"));
    *cache = std::move(opened.value().history);
    return {};
}

constexpr std::uintmax_t kFilterSettingsReadAtOnceBytes = 256 * 1024;

// A usable file's settings, or the starter settings in place of one that is missing
// (then written) or unusable (kept for the user under a name of its own).
Result<FilterSettings> read_filter_settings_for_startup(const std::filesystem::path& path)
{
    remove_stale_temporary_files(path);
    auto read = FilterSettings::read(path);
    struct stat info { };
    if (!read.ok() && ::lstat(path.c_str(), &info) == 0) {
        // The next settings change would replace the file.
        if (auto aside = set_aside_file(path))
            std::fprintf(stderr, "Could not read the filter settings %s (%s); moved them to %s\n", path.c_str(),
                         read.message().c_str(), aside->c_str());
        else
            std::fprintf(stderr, "Could not read the filter settings %s (%s); they could not be moved aside: %s\n",
                         path.c_str(), read.message().c_str(), aside.message().c_str());
    }
    auto settings = read.ok() ? std::move(read).value() : TRY(FilterSettings::starter());
    // Only a missing file gets the starter settings written; a file that could not be moved
    // aside stays as it is.
    if (::lstat(path.c_str(), &info) != 0)
        TRY(FilterSettings::persist(settings, path));
    return settings;
}

// Begins reading the filter settings, unless they are read or being read. A large file is read
// on the blocking pool, which calls `when_read` once it is done; without one, or for a missing or
// small file (the starter list's), the read is made at once, in a few milliseconds: the rule
// list's look-up then runs while the window is made.
Status start_filter_settings_read(BrowserState& state, const std::filesystem::path& path,
                                  std::function<void()> when_read = {})
{
    {
        auto slot = TRY(startup_lock(state.filter_settings_path, "filter settings path"));
        if (*slot)
            return {};
        *slot = path;
    }
    if (auto settings = TRY(startup_lock(state.filter_settings, "filter settings")); *settings)
        return {};
    auto read = TRY(startup_lock(state.filter_settings_read, "filter settings"));
    auto [sender, receiver] = oneshot<Result<FilterSettings>>();
    read->pending = std::move(receiver);
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    if (!when_read || error || size <= kFilterSettingsReadAtOnceBytes) {
        sender.send(read_filter_settings_for_startup(path));
        return {};
    }
    // Dropped unrun only when the pool has stopped: the channel then closes, a failed read.
    (void)blocking_pool().spawn([path, sender = std::move(sender), when_read = std::move(when_read)]() mutable {
        sender.send(read_filter_settings_for_startup(path));
        when_read();
    });
    return {};
}

Result<std::vector<TabState>> restore_tabs(platform::Platform& app, BrowserState& state,
                                           const PersistedSession& session, const ViewBounds& bounds,
                                           const std::optional<LaunchRequest>& launch)
{
    std::vector<TabState> restored;
    std::set<std::string> seen;
    for (const auto& saved : session.tabs) {
        auto tab = validated_session_tab(saved);
        if (!tab)
            continue;
        // Marked seen before the address check: a later tab with the same id is a duplicate.
        if (!seen.insert(tab->id).second)
            continue;
        std::string address = kBlankPage;
        if (!tab->url.empty()) {
            auto allowed = allowed_navigation_url(tab->url);
            if (!allowed) {
                std::fprintf(stderr, "Skipping saved tab %s: %s\n", tab->id.c_str(), allowed.message().c_str());
                continue;
            }
            address = allowed->serialize();
        }
        // Only the active tab's page takes the keyboard: the others are off screen, and so is
        // every restored one when a launch address opens a tab of its own.
        const bool active = tab->id == session.active_tab_id;
        TRY(create_restored_page_webview(app, state, tab->id, address, bounds, "main", active && !launch));
        const auto label = page_label(tab->id);
        if (app.has_view(label))
            TRY(app.set_zoom(label, tab->zoom));
        auto restored_tab = TabState::make(tab->id, tab->url, active);
        restored_tab.title = tab->title;
        restored_tab.zoom = tab->zoom;
        restored.push_back(std::move(restored_tab));
        if (auto number = tab_number(tab->id))
            state.raise_id_counter(*number);
    }
    if (launch) {
        // The launch address opens here, in a new tab after the restored ones, so its page view
        // (and web process) starts now, beside the interface's, behind the rule list like every
        // page; the interface then finds the tab instead of a request.
        auto id = state.next_tab_id();
        TRY(create_page_webview_with_focus(app, state, id, launch->url, bounds, launch->is_private, "main", true));
        for (auto& tab : restored)
            tab.active = false;
        auto tab = TabState::new_in_window(id, "", true, launch->is_private, "main");
        tab.url = launch->url;
        tab.loading = true;
        restored.push_back(std::move(tab));
    } else if (restored.empty()) {
        auto id = state.next_tab_id();
        TRY(create_page_webview_with_focus(app, state, id, kBlankPage, bounds, false, "main", true));
        restored.push_back(TabState::make(id, "", true));
        // The interface shows the start page and puts the caret in its address field; the blank
        // page gives the keyboard back to it.
        (void)app.focus_view("main");
    } else if (std::none_of(restored.begin(), restored.end(), [](const TabState& t) { return t.active; })) {
        restored.front().active = true;
    }
    return restored;
}

// The first start's request, out of its slot: start-up opens it itself. An address the
// address rule refuses is dropped like any bad command line.
std::optional<LaunchRequest> take_startup_launch(BrowserState& state)
{
    std::optional<LaunchRequest> request;
    if (auto slot = state.launch_request.lock())
        request = std::exchange(*slot, std::nullopt);
    if (!request)
        return std::nullopt;
    auto allowed = allowed_navigation_url(request->url);
    if (!allowed)
        return std::nullopt;
    request->url = allowed->serialize();
    return request;
}

// A read that has finished already (a small file's) has its rule list looked up now, and the
// answer taken in: the first page is then made with its rules and loads at once, without a
// blank page first. A longer read is not waited for.
void look_up_rules_if_read(platform::Platform& app, BrowserState& state)
{
    if (state.filter_settings_reading())
        return;
    std::string rules;
    {
        auto settings = state.lock_filter_settings();
        if (!settings || !*settings.value() || !(*settings.value())->enabled)
            return;
        rules = (*settings.value())->compiled_rules;
    }
    prepare_rule_list(app, std::move(rules));
    app.run_due_work();
}

} // namespace

Status start_reading_filter_settings(BrowserState& state, std::function<void()> when_read)
{
    const auto data_dir = TRY(ensure_app_data_dir());
    return start_filter_settings_read(state, data_dir / "filtering.json", std::move(when_read));
}

Status setup_app(platform::Platform& app, BrowserState& state, const LaunchArgs& launch)
{
    // Gestures count from the very start: a page may act on a press made during start-up.
    install_user_activation_monitor(app);
    // The features hear the page views and the windows from the first view on.
    services::install_history_recording();
    services::install_downloads();
    services::install_status_toast();
    TRY(app.set_application_menu(menu::build_application_menu()));
    app.set_menu_handler([&app, &state](const std::string& id) { menu::handle_menu_event(app, state, id); });
    if (launch.ok() && launch.value().has_value()) {
        auto slot = TRY(startup_lock(state.launch_request, "launch request"));
        *slot = launch.value();
    }

    const auto data_dir = TRY(ensure_app_data_dir());
    const auto session_path = data_dir / "session.json";
    {
        auto slot = TRY(startup_lock(state.session_path, "session path"));
        *slot = session_path;
    }
    // The database opens on the blocking pool while the page views are made: the first page's
    // web process then starts without waiting for the disk. Nothing reads it before it is stored.
    auto opening = blocking_pool().submit(
        [db_path = database_path(data_dir), session_path] { return open_database(db_path, session_path); });
    // Start-up began reading them before the window; setup on its own begins here.
    TRY(start_filter_settings_read(state, session_path.parent_path() / "filtering.json"));
    auto made = [&]() -> Result<std::vector<TabState>> {
        const auto session = read_session_for_startup(session_path);
        {
            std::vector<SessionTab> closed;
            for (const auto& saved : session.recently_closed) {
                if (closed.size() == kMaxRecentlyClosed)
                    break;
                if (auto tab = validated_session_tab(saved))
                    closed.push_back(std::move(*tab));
            }
            auto slot = TRY(startup_lock(state.recently_closed, "recently closed"));
            *slot = std::move(closed);
        }

        const auto bounds = TRY(window_bounds(state, "main"));
        return restore_tabs(app, state, session, bounds, take_startup_launch(state));
    }();
    // Waited for whatever happened meanwhile: the database is never left opening behind a
    // failed start-up, and its own failure is the one reported first.
    auto opened = opening.receive();
    TRY(store_database(state, opened ? std::move(opened).value() : Result<OpenedDatabase>(opened.error())));
    auto restored = TRY(std::move(made));
    // The Bookmarks menu shows its own items now and its bookmarks once the interface first
    // loads them, which reads the tree and makes its items on a worker: read here, a large tree
    // held the main thread for seconds, and the interface's load made the same items again.
    TRY(menu::show_bookmarks_menu(app, {}));
    TRY(menu::refresh_history_menu(app, state));
    // The interface's first call asks for the tree: it is read and written meanwhile.
    services::read_bookmarks_ahead(app, state);
    {
        auto tabs = TRY(startup_lock(state.tabs, "browser state"));
        *tabs = std::move(restored);
    }
    // A read that failed ends start-up; one still running is taken in when it ends, and the
    // shown tab's page loads then.
    if (!state.filter_settings_reading())
        TRY(state.lock_filter_settings());
    TRY(position_tabs(app, state));
    TRY(persist_session(state));
    // A session that cannot be written ends start-up.
    TRY(wait_for_session_writes());
    return {};
}

void handle_second_launch(platform::Platform& app, const std::vector<std::string>& args,
                          const std::string& working_directory)
{
    if (services::keep_second_launch(
            [&app, args, working_directory] { handle_second_launch(app, args, working_directory); }))
        return;
    auto launch = parse_launch_args(args);
    if (!launch) {
        std::fprintf(stderr, "Could not handle zuvo arguments: %s\n", launch.message().c_str());
        return;
    }
    // Not "main" by name: it may have closed while a window opened later stays.
    const auto target = recent_browser_window_label(app);
    if (!target) {
        if (launch.value())
            std::fprintf(stderr, "Could not open %s: no browser window is open\n", launch.value()->url.c_str());
        return;
    }
    (void)app.focus_window(*target);
    if (launch.value())
        events::launch_request(app, *target, Json(*launch.value()));
}

void handle_window_event(platform::Platform& app, BrowserState& state, const platform::WindowEvent& event)
{
    const bool browser_window
        = event.label == config::main_window().label || event.label.starts_with(config::kBrowserWindowPrefix);
    if (!browser_window)
        return;
    if (event.kind == platform::WindowEventKind::Focused) {
        note_browser_window_focused(event.label);
        menu::follow_focused_window(app, event.label);
        return;
    }
    if (event.kind != platform::WindowEventKind::Destroyed)
        return;
    forget_browser_window_focus(event.label);
    menu::forget_tab_position(event.label);
    // "main" keeps its tabs in the session when it closes; only further windows clean up.
    if (event.label.starts_with(config::kBrowserWindowPrefix))
        close_browser_window_tabs(app, state, event.label);
}

int report_setup_failure(const Error& error)
{
    std::fprintf(stderr, "Failed to setup app: error encountered during setup hook: %s\n", error.message.c_str());
    return kStartupFailureStatus;
}

BrowserApp::BrowserApp(platform::Platform& app, BrowserState& state) : m_app(app), m_state(state) { }

BrowserApp::~BrowserApp()
{
    set_unheard_save_failure_handler(nullptr);
}

int BrowserApp::fail_start(const Error& error)
{
    const int status = report_setup_failure(error);
    if (!*show_start_failure(error))
        m_app.run();
    return status;
}

std::shared_ptr<bool> BrowserApp::show_start_failure(const Error& error)
{
    // A browser started from the desktop's menu has no terminal to read: the reason shows in a
    // window, and the process ends once it is closed.
    platform::MessageDialogOptions options;
    options.title = "Zuvo could not start";
    options.text = "Zuvo could not start: " + error.message;
    options.buttons = platform::MessageButtons::Ok;
    auto answered = std::make_shared<bool>(false);
    m_app.show_message_dialog(std::move(options), [this, answered](bool) {
        *answered = true;
        m_app.quit();
    });
    return answered;
}

void BrowserApp::finish_filter_settings_read()
{
    auto waiting = m_state.finish_filter_settings_read();
    if (!waiting) {
        // As a failed read at start-up: the browser cannot go on without its filter settings.
        report_setup_failure(waiting.error());
        show_start_failure(waiting.error());
        return;
    }
    for (const auto& then : waiting.value())
        then();
}

std::optional<int> BrowserApp::start(const LaunchArgs& launch)
{
    m_dispatcher = std::make_unique<bridge::Dispatcher>(m_app, m_state);
    m_dispatcher->install();
    m_app.set_window_event_handler(
        [this](const platform::WindowEvent& event) { handle_window_event(m_app, m_state, event); });
    // A page's change that could not be saved (a full disk, say) is said in a window, one at a
    // time, and not only on standard error.
    set_unheard_save_failure_handler([&app = m_app, shown = std::make_shared<bool>(false)](const Error& failure) {
        if (*shown)
            return;
        *shown = true;
        platform::MessageDialogOptions options;
        options.title = "Changes Not Saved";
        options.text = "Zuvo could not save its open tabs: " + failure.message
            + "\n\nIt tries again at the next change; until one is saved, a restart may lose the latest.";
        options.buttons = platform::MessageButtons::Ok;
        app.show_message_dialog(std::move(options), [shown](bool) { *shown = false; });
    });

    // Read while the engine, the window and the tabs are made: the first page needs the
    // settings only when it loads.
    auto when_read = [this, alive = std::weak_ptr<void>(m_alive)] {
        (void)run_on_main([this, alive] {
            if (alive.lock())
                finish_filter_settings_read();
        });
    };
    if (auto reading = start_reading_filter_settings(m_state, when_read); !reading)
        return fail_start(reading.error());

    const auto& main = config::main_window();
    platform::WindowOptions options;
    options.label = std::string(main.label);
    options.title = std::string(main.title);
    options.width = main.width;
    options.height = main.height;
    options.min_width = main.min_width;
    options.min_height = main.min_height;
    options.interface_path = std::string(main.url);
    options.focus = main.focus;
    // What is typed before the interface can take it waits for it (take_launch_request).
    options.keys_wait_for_interface = true;
    // Shown once its first pages are made: their web processes start ahead of the interface's.
    options.show = false;
    if (auto created = m_app.create_window(options); !created) {
        std::fprintf(stderr, "error while running browser: %s\n", created.message().c_str());
        return kStartupFailureStatus;
    }

    look_up_rules_if_read(m_app, m_state);
    if (auto setup = setup_app(m_app, m_state, launch); !setup)
        return fail_start(setup.error());
    if (auto shown = m_app.show_window(options.label); !shown) {
        std::fprintf(stderr, "error while running browser: %s\n", shown.message().c_str());
        return kStartupFailureStatus;
    }
    return std::nullopt;
}

} // namespace zuvo
