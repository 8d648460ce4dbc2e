// History visits and downloads in the real browser under Xvfb, with real X input on pages
// from loopback servers: each visit of a link, back or forward navigation is recorded in the
// history file with its own page's title, a title set late retitles its visit, a slow
// download's received count grows in the list and in the toolbar's downloads popover until
// the file is whole, and a link that turns into a download leaves the tab (and what a
// restart opens) at the page it showed. A load that failed is no visit, a download cut off
// before its end fails, and the downloads popover keeps its width for long names.

#include "e2e_harness.h"
#include "screen_probe.h"
#include "core/paths.h"
#include "platform/gtk/gtk_internal.h"
#include "platform/registry.h"
#include "services/downloads.h"
#include "session.h"
#include "support/http_server.h"
#include "x_input.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <mutex>
#include <set>
#include <thread>

using namespace zuvo;
using namespace zuvo::e2e;
using namespace zuvo::platform;
using zuvo::testing::HttpResponse;
using zuvo::testing::HttpServer;
namespace fs = std::filesystem;

namespace {

std::string text(const Result<std::string>& answer)
{
    return answer.ok() ? *answer : std::string();
}

// A socket listening on 127.0.0.1 at a free port, which it stores in `port`.
int listen_on_loopback(int& port)
{
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener, 8) != 0
        || ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        std::abort();
    port = ntohs(address.sin_port);
    return listener;
}

// Serves one file with its Content-Length, a slice at a time with pauses between, so that a
// download of it stays in progress for some seconds (the engine holds what arrives before the
// download is set up, so the first part comes in at once). Counts the requests it takes.
class SlowFileServer {
public:
    static constexpr std::size_t kSlices = 60;

    explicit SlowFileServer(std::string body) : m_body(std::move(body)), m_listener(listen_on_loopback(m_port))
    {
        m_thread = std::thread([this] { serve(); });
    }
    ~SlowFileServer()
    {
        m_stop = true;
        ::shutdown(m_listener, SHUT_RDWR);
        ::close(m_listener);
        m_thread.join();
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(m_port) + "/files/slow.bin"; }
    int requests() const { return m_requests.load(); }
    // What the browser's list says it has received: each slice after the first goes once the
    // one before has been counted, so the count rises in steps however slowly the browser runs.
    void counted(std::uint64_t bytes) { m_counted = bytes; }

private:
    void serve()
    {
        while (!m_stop) {
            int client = ::accept(m_listener, nullptr, nullptr);
            if (client < 0)
                return;
            char buffer[4096];
            if (::recv(client, buffer, sizeof buffer, 0) <= 0) {
                ::close(client);
                continue;
            }
            ++m_requests;
            const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n"
                                     "Content-Length: "
                + std::to_string(m_body.size()) + "\r\nConnection: close\r\n\r\n";
            bool sent = ::send(client, head.data(), head.size(), MSG_NOSIGNAL) == ssize_t(head.size());
            const std::size_t slice = m_body.size() / kSlices + 1;
            for (std::size_t at = 0; sent && at < m_body.size() && !m_stop; at += slice) {
                while (at > 0 && m_counted.load() < at && !m_stop)
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                const auto size = std::min(slice, m_body.size() - at);
                sent = ::send(client, m_body.data() + at, size, MSG_NOSIGNAL) == ssize_t(size);
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            ::close(client);
        }
    }

    std::string m_body;
    int m_port = 0;
    int m_listener = -1;
    std::atomic<bool> m_stop { false };
    std::atomic<int> m_requests { 0 };
    std::atomic<std::uint64_t> m_counted { 0 };
    std::thread m_thread;
};

// Answers every request with `head` and what `body` holds, then closes the connection: a
// response cut off before the end its head announced. Counts the requests it takes.
class CutShortServer {
public:
    CutShortServer(std::string head, std::string body)
        : m_head(std::move(head)),
          m_body(std::move(body)),
          m_listener(listen_on_loopback(m_port))
    {
        m_thread = std::thread([this] { serve(); });
    }
    ~CutShortServer()
    {
        ::shutdown(m_listener, SHUT_RDWR);
        ::close(m_listener);
        m_thread.join();
    }
    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(m_port) + path; }
    int requests() const { return m_requests.load(); }

private:
    void serve()
    {
        for (;;) {
            int client = ::accept(m_listener, nullptr, nullptr);
            if (client < 0)
                return;
            char buffer[4096];
            if (::recv(client, buffer, sizeof buffer, 0) > 0) {
                ++m_requests;
                const std::string response = m_head + m_body;
                (void)::send(client, response.data(), response.size(), MSG_NOSIGNAL);
            }
            ::close(client);
        }
    }

    std::string m_head;
    std::string m_body;
    int m_port = 0;
    int m_listener = -1;
    std::atomic<int> m_requests { 0 };
    std::thread m_thread;
};

// Bytes that differ from slice to slice, so a file put together wrongly shows.
std::string file_body()
{
    std::string body(3 * 1024 * 1024, '\0');
    std::uint32_t x = 2463534242u;
    for (auto& c : body) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = char(x & 0xff);
    }
    return body;
}

// "url title" per visit, oldest first, read from the history file on its own connection.
std::vector<std::string> stored_visits(const fs::path& database)
{
    std::vector<std::string> rows;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return rows;
    }
    sqlite3_busy_timeout(db, 2000);
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT url, title FROM history_visits ORDER BY id", -1, &statement, nullptr)
        == SQLITE_OK) {
        while (sqlite3_step(statement) == SQLITE_ROW)
            rows.push_back(std::string(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0))) + " "
                           + reinterpret_cast<const char*>(sqlite3_column_text(statement, 1)));
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return rows;
}

std::string read_file(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class VisitsAndDownloadsEndToEnd : public BrowserHarness {
protected:
    static void SetUpTestSuite()
    {
        make_dirs("zuvo-visits-downloads-e2e");
        // Before GLib reads any user directory: downloads go to a folder of this run.
        std::ofstream(s_root / "config" / "user-dirs.dirs")
            << "XDG_DOWNLOAD_DIR=\"" << (s_root / "Downloads").string() << "\"\n";
        setenv("ZUVO_DATABASE_PATH", database().c_str(), 1);
        s_body = new std::string(file_body());
        s_files = new SlowFileServer(*s_body);
        s_site = new HttpServer();
        auto linked = [](const std::string& title, const std::string& href, const std::string& script) {
            return HttpResponse { 200,
                                  "text/html; charset=utf-8",
                                  {},
                                  "<!doctype html><title>" + title
                                      + "</title><body style=\"margin:0\"><a id=\"next\" href=\"" + href
                                      + "\" style=\"display:block;margin:40px;width:240px;height:60px\">next</a>"
                                      + script + "</body>" };
        };
        s_site->route("/alpha", linked("Alpha", "/beta", ""));
        s_site->route("/beta", linked("Beta", "/late", ""));
        // The title the page ends with comes from a script well after the load.
        s_site->route("/late",
                      linked("Early", "/alpha",
                             "<script>addEventListener('load', () => setTimeout(() => { document.title = 'Late'; }, "
                             "600));</script>"));
        s_site->route("/start", linked("Start", s_files->url(), ""));
        // A file whose connection closes after 200,000 of the 10 MB its head announced.
        s_cut = new CutShortServer("HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n"
                                   "Content-Length: 10485760\r\nConnection: close\r\n\r\n",
                                   std::string(200'000, 'x'));
        s_site->route("/cut", linked("Cut", s_cut->url("/files/broken.bin"), ""));
        launch_browser({ "zuvo", s_site->url("/alpha") });
        // The launch address first, before any test moves the tab; a loaded machine may need
        // longer than one time limit to start the browser.
        (void)(eventually(first_load_done) || eventually(first_load_done));
        ASSERT_TRUE(shown(s_site->url("/alpha")));
    }

    static void TearDownTestSuite()
    {
        stop_browser();
        delete s_site;
        delete s_files;
        delete s_cut;
        delete s_body;
        remove_dirs();
    }

    static void stop_browser()
    {
        if (!s_platform)
            return;
        close_windows(std::chrono::milliseconds(200));
        (void)zuvo::persist_session(*s_state);
        (void)zuvo::wait_for_session_writes();
        delete s_app;
        delete s_platform;
        s_app = nullptr;
        s_platform = nullptr;
        s_state = nullptr;
    }

    static fs::path database() { return s_root / "browser.sqlite"; }

    static bool first_load_done()
    {
        auto tab = active_tab();
        return tab && tab->url == s_site->url("/alpha") && !tab->loading;
    }

    // The active tab once it shows `url` loaded, with the window focused for the pointer.
    static std::optional<TabState> shown(const std::string& url)
    {
        std::optional<TabState> found;
        bool ok = eventually([&] {
            found = active_tab();
            if (!found || found->url != url || found->loading)
                return false;
            return text(page_eval(found->id, "location.href + ' ' + document.readyState"))
                == to_compact_json(Json(url + " complete"));
        });
        if (!ok) {
            ADD_FAILURE() << "never shown: " << url << " (tab at " << (found ? found->url : "none") << ")";
            return std::nullopt;
        }
        (void)s_platform->focus_window("main");
        EXPECT_TRUE(eventually([] {
            auto focused = s_platform->is_window_focused("main");
            return focused.ok() && *focused;
        }));
        return found;
    }

    static Result<std::string> page_eval(const std::string& tab_id, const std::string& script)
    {
        auto answer = std::make_shared<std::optional<Result<std::string>>>();
        TRY(s_platform->evaluate_script(
            "page-" + tab_id, script, [answer](Result<std::string> r) { *answer = std::move(r); }, ScriptWorld::Page));
        if (!run_loop_until([&] { return answer->has_value(); }, kLimit))
            return Error { "no answer" };
        return std::move(**answer);
    }

    // Sends the active tab to `url`, as a typed address is, once the interface is up.
    static bool send_active_tab(const std::string& url)
    {
        return eventually([&] {
            auto tab = active_tab();
            return tab
                && eval("window.__ZUVO__.invoke('navigate', { tabId: " + js_string(tab->id) + ", url: " + js_string(url)
                        + " }), 1")
                       .ok();
        });
    }

    // The active tab once it shows `url`, sent there as a typed address is.
    static std::optional<TabState> open_in_active_tab(const std::string& url)
    {
        if (!send_active_tab(url))
            return std::nullopt;
        return shown(url);
    }

    // A real press on the page's link.
    static bool click_link(const std::string& tab_id)
    {
        auto rect = page_eval(tab_id,
                              "(() => { const r = document.getElementById('next').getBoundingClientRect(); "
                              "return [r.left + r.width / 2, r.top + r.height / 2]; })()");
        auto bounds = s_platform->view_bounds("page-" + tab_id);
        auto window = s_platform->window_geometry("main");
        if (!rect || !bounds || !window)
            return false;
        auto at = parse_json(*rect);
        if (!at)
            return false;
        return move_pointer_to(int(window->inner_position.x + bounds->x + (*at)[0].get<double>()),
                               int(window->inner_position.y + bounds->y + (*at)[1].get<double>()))
            && click_pointer(1);
    }

    // A real press on the first element of the interface matching `selector`, once it is there.
    static bool press_in_interface(const std::string& selector)
    {
        std::string answer;
        bool found = eventually([&] {
            answer = text(eval("(() => { const r = document.querySelector(" + js_string(selector)
                               + ")?.getBoundingClientRect(); return r ? [r.left + r.width / 2, r.top + r.height / "
                                 "2] : null; })()"));
            return !answer.empty() && answer != "null";
        });
        auto window = s_platform->window_geometry("main");
        auto at = parse_json(answer);
        if (!found || !window || !at)
            return false;
        return move_pointer_to(int(window->inner_position.x + (*at)[0].get<double>()),
                               int(window->inner_position.y + (*at)[1].get<double>()))
            && click_pointer(1);
    }

    static bool click_toolbar(const std::string& label)
    {
        return press_in_interface("button[aria-label=" + js_string(label) + "]:not([disabled])");
    }

    // What the window's downloads popover shows, label by label (the last content once closed).
    static std::vector<std::string> downloads_popover()
    {
        return dynamic_cast<platform::GtkPlatform&>(*s_platform).popover_texts("downloads-main");
    }
    static bool popover_shown() { return s_platform->is_popover_shown("downloads-main"); }
    static std::optional<Rect> popover_rect()
    {
        return dynamic_cast<platform::GtkPlatform&>(*s_platform).popover_screen_rect("downloads-main");
    }

    static inline HttpServer* s_site = nullptr;
    static inline SlowFileServer* s_files = nullptr;
    static inline CutShortServer* s_cut = nullptr;
    static inline std::string* s_body = nullptr;
};

TEST_F(VisitsAndDownloadsEndToEnd, EachVisitIsStoredWithItsOwnPagesTitle)
{
    ASSERT_TRUE(s_platform);
    const auto alpha = s_site->url("/alpha");
    const auto beta = s_site->url("/beta");
    const auto late = s_site->url("/late");
    auto tab = shown(alpha);
    ASSERT_TRUE(tab);
    ASSERT_TRUE(click_link(tab->id));
    ASSERT_TRUE(shown(beta));
    ASSERT_TRUE(click_toolbar("Go back"));
    ASSERT_TRUE(shown(alpha));
    ASSERT_TRUE(click_toolbar("Go forward"));
    ASSERT_TRUE(shown(beta));
    ASSERT_TRUE(click_link(tab->id));
    ASSERT_TRUE(shown(late));
    ASSERT_TRUE(eventually([] { return active_tab()->title == "Late"; }));

    const std::vector<std::string> expected {
        alpha + " Alpha", beta + " Beta", alpha + " Alpha", beta + " Beta", late + " Late",
    };
    std::vector<std::string> rows;
    EXPECT_TRUE(eventually([&] {
        rows = stored_visits(database());
        return rows == expected;
    }));
    EXPECT_EQ(rows, expected);
}

// A load that fails shows why at its address but is no visit: nothing of it in the history,
// so nothing of it comes back as a suggestion.
TEST_F(VisitsAndDownloadsEndToEnd, ALoadThatFailedIsNoVisit)
{
    ASSERT_TRUE(s_platform);
    // A port nothing listens on.
    int closed_port = 0;
    ::close(listen_on_loopback(closed_port));
    const std::vector<std::string> failing {
        "http://nothing-here.invalid/",
        "http://127.0.0.1:" + std::to_string(closed_port) + "/refused",
    };
    for (std::size_t i = 0; i < failing.size(); ++i) {
        const auto& url = failing[i];
        SCOPED_TRACE(url);
        ASSERT_TRUE(send_active_tab(url));
        // The tab ends at the address, showing why it failed.
        ASSERT_TRUE(eventually([&] {
            auto tab = active_tab();
            return tab && tab->url == url && !tab->loading
                && text(page_eval(tab->id, "document.readyState + ' ' + (document.body?.textContent.length > 0)"))
                == to_compact_json(Json("complete true"));
        }));
        // A visit of a page of its own after it: once that is stored, a visit of the failed load
        // would be too.
        const auto after = s_site->url("/alpha?after=" + std::to_string(i));
        ASSERT_TRUE(open_in_active_tab(after));
        std::vector<std::string> rows;
        ASSERT_TRUE(eventually([&] {
            rows = stored_visits(database());
            return std::count(rows.begin(), rows.end(), after + " Alpha") == 1;
        }));
        for (const auto& row : rows)
            EXPECT_FALSE(row.starts_with(url)) << ::testing::PrintToString(rows);
    }
}

// A response that ends before the length its head announced is no finished file: its row says
// "Failed" and nothing is left under its name.
TEST_F(VisitsAndDownloadsEndToEnd, ADownloadCutShortFailsAndLeavesNoFileUnderItsName)
{
    ASSERT_TRUE(s_platform);
    auto tab = open_in_active_tab(s_site->url("/cut"));
    ASSERT_TRUE(tab);
    ASSERT_TRUE(click_link(tab->id));
    std::optional<DownloadEntry> entry;
    ASSERT_TRUE(eventually([&] {
        for (const auto& e : *s_state->downloads.lock())
            if (e.filename == "broken.bin" && e.status != DownloadStatus::Downloading)
                entry = e;
        return entry.has_value();
    })) << "the download never ended: "
        << to_compact_json(services::downloads_json(*s_state->downloads.lock()));
    EXPECT_EQ(entry->status, DownloadStatus::Failed);
    EXPECT_FALSE(fs::exists(s_root / "Downloads" / "broken.bin")) << "a partial file under the final name";
    EXPECT_EQ(s_cut->requests(), 1);

    // The user opens the downloads popover: the row says so.
    if (!popover_shown()) {
        ASSERT_TRUE(press_in_interface("button.downloads-trigger"));
    }
    std::vector<std::string> rows;
    EXPECT_TRUE(eventually([&] {
        rows = downloads_popover();
        auto name = std::find(rows.begin(), rows.end(), "broken.bin");
        return name != rows.end() && name + 1 != rows.end() && name[1] == "Failed";
    })) << ::testing::PrintToString(rows);
    ASSERT_TRUE(press_in_interface("button.downloads-trigger"));
    EXPECT_TRUE(eventually([] { return !popover_shown(); }));
}

TEST_F(VisitsAndDownloadsEndToEnd, ASlowDownloadGrowsAndTheTabKeepsItsPage)
{
    ASSERT_TRUE(s_platform);
    const auto start = s_site->url("/start");
    auto tab = open_in_active_tab(start);
    ASSERT_TRUE(tab);
    ASSERT_TRUE(click_link(tab->id));
    // Its entry heads the list, above those of earlier tests.
    ASSERT_TRUE(eventually([] {
        auto list = s_state->downloads.lock();
        return !list->empty() && list->front().filename == "slow.bin";
    }));
    // The user opens the toolbar's downloads popover while the file comes in.
    ASSERT_TRUE(press_in_interface("button.downloads-trigger"));

    // The received count as the list holds it and as the popover shows it, every loop turn
    // until the download ends.
    std::vector<std::uint64_t> seen;
    std::vector<std::string> shown_progress;
    std::optional<DownloadEntry> last;
    ASSERT_TRUE(eventually([&] {
        for (const auto& label : downloads_popover())
            if (label.starts_with("Downloading") && !std::count(shown_progress.begin(), shown_progress.end(), label))
                shown_progress.push_back(label);
        auto list = s_state->downloads.lock();
        last = list->front();
        if (seen.empty() || seen.back() != last->bytes_received)
            seen.push_back(last->bytes_received);
        s_files->counted(last->bytes_received);
        return last->status != DownloadStatus::Downloading;
    }));
    EXPECT_GE(shown_progress.size(), 2u) << "the popover's row rose while the file came in: "
                                         << ::testing::PrintToString(shown_progress);
    // Under heavy load the popover has been seen closed by the time the file ends; the user then
    // opens it again to see the finished row.
    if (!popover_shown()) {
        ASSERT_TRUE(press_in_interface("button.downloads-trigger"));
    }
    std::vector<std::string> finished_popover;
    EXPECT_TRUE(eventually([&] {
        finished_popover = downloads_popover();
        return finished_popover.size() >= 3 && finished_popover[1] == "slow.bin" && finished_popover[2] == "Complete";
    })) << ::testing::PrintToString(finished_popover)
        << (popover_shown() ? " (shown)" : " (closed)");
    ASSERT_EQ(last->status, DownloadStatus::Completed);
    EXPECT_EQ(last->bytes_received, s_body->size());
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    const auto in_between
        = std::count_if(seen.begin(), seen.end(), [](std::uint64_t n) { return n > 0 && n < s_body->size(); });
    EXPECT_GE(in_between, 2) << "the count rose in steps while the file came in: " << ::testing::PrintToString(seen);
    EXPECT_EQ(last->path, s_root / "Downloads" / "slow.bin");
    EXPECT_TRUE(read_file(last->path) == *s_body) << "the file on disk is the body sent";
    EXPECT_EQ(s_files->requests(), 1);

    // The tab and the saved session stay at the page that showed the link.
    EXPECT_EQ(active_tab()->url, start);
    EXPECT_FALSE(active_tab()->loading);
    EXPECT_EQ(text(page_eval(tab->id, "location.href")), to_compact_json(Json(start)));
    ASSERT_TRUE(zuvo::persist_session(*s_state).ok());
    ASSERT_TRUE(zuvo::wait_for_session_writes().ok());
    const auto saved = read_file(app_data_dir() / "session.json");
    EXPECT_NE(saved.find(start), std::string::npos) << saved;
    EXPECT_EQ(saved.find(s_files->url()), std::string::npos) << saved;

    // The page was visited once: the load that became a download is no visit.
    const auto visits = stored_visits(database());
    EXPECT_EQ(std::count(visits.begin(), visits.end(), start + " Start"), 1) << ::testing::PrintToString(visits);

    // A restart opens the page again and fetches nothing from the file's server.
    stop_browser();
    launch_browser({ "zuvo" });
    ASSERT_TRUE(s_platform);
    EXPECT_TRUE(eventually([&] {
        auto now = active_tab();
        return now && now->url == start && !now->loading;
    }));
    wait_handled();
    EXPECT_EQ(s_files->requests(), 1);
}

// Five finished files with names of about 200 characters and one still coming in: the popover
// keeps its width, each name is cut with an ellipsis and drawn, and the running download shows its
// count in the user's number format above a moving bar. Read off the screen after a real press on
// the downloads button.
TEST_F(VisitsAndDownloadsEndToEnd, TheDownloadsPopoverKeepsItsWidthForLongNamesAndShowsARunningOne)
{
    ASSERT_TRUE(s_platform);
    std::vector<std::string> names;
    {
        auto list = s_state->downloads.lock();
        for (int i = 0; i < 5; ++i) {
            DownloadEntry entry;
            entry.id = "download-long-" + std::to_string(i);
            entry.filename = "quarterly-report-" + std::to_string(i) + "-" + std::string(180, char('a' + i)) + ".pdf";
            entry.url = s_site->url("/files/" + entry.filename);
            entry.path = s_root / "Downloads" / entry.filename;
            entry.status = DownloadStatus::Completed;
            entry.bytes_received = 4096;
            names.push_back(entry.filename);
            list->insert(list->begin(), std::move(entry));
        }
        DownloadEntry running;
        running.id = "download-running";
        running.filename = "installer.bin";
        running.url = s_site->url("/files/installer.bin");
        running.path = s_root / "Downloads" / "installer.bin";
        running.status = DownloadStatus::Downloading;
        running.bytes_received = 1782569;
        names.insert(names.begin(), running.filename);
        list->insert(list->begin(), std::move(running));
    }
    services::emit_downloads(*s_platform, s_state->downloads);
    ASSERT_TRUE(s_platform->focus_window("main").ok());
    ASSERT_TRUE(eventually([] {
        auto focused = s_platform->is_window_focused("main");
        return focused.ok() && *focused;
    }));
    ASSERT_TRUE(script_answers("document.querySelector('.download-count')?.textContent ?? ''", "\"6\""));
    ASSERT_TRUE(press_in_interface("button.downloads-trigger"));
    std::vector<std::string> texts;
    ASSERT_TRUE(eventually([&] {
        texts = downloads_popover();
        return popover_shown() && std::count(texts.begin(), texts.end(), "installer.bin") == 1;
    })) << ::testing::PrintToString(texts);
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "Downloading \u00b7 1,782,569 bytes"), 1)
        << ::testing::PrintToString(texts);

    // The popover as wide as its content, not as its longest name, once it is laid out.
    std::optional<Rect> shown;
    ASSERT_TRUE(eventually([&] { return (shown = popover_rect()) && shown->width >= 380; }));
    wait_handled();
    shown = popover_rect();
    ASSERT_TRUE(shown);
    EXPECT_LE(shown->width, 440) << "the popover grew to " << shown->width;

    // Each name is drawn, cut, within the popover.
    auto on_screen = [](GtkWidget* widget) {
        GtkAllocation at;
        gtk_widget_get_allocation(widget, &at);
        int x = 0, y = 0;
        gdk_window_get_origin(gtk_widget_get_window(widget), &x, &y);
        return ScreenBox { x + at.x, y + at.y, at.width, at.height };
    };
    auto count_pixels = [](const ScreenBox& box, const std::function<bool(unsigned, unsigned, unsigned)>& wanted) {
        const auto pixels = screen_pixels(box.left, box.top, box.width, box.height);
        return std::count_if(pixels.begin(), pixels.end(),
                             [&](unsigned p) { return wanted(p >> 16, (p >> 8) & 0xff, p & 0xff); });
    };
    auto dark = [](unsigned r, unsigned g, unsigned b) { return r + g + b < 300; };
    for (const auto& name : names) {
        SCOPED_TRACE(name.substr(0, 24));
        GtkWidget* label = find_in_shown_windows([&](GtkWidget* w) {
            return GTK_IS_LABEL(w) && gtk_widget_get_mapped(w) && gtk_widget_get_tooltip_text(w)
                && name == std::unique_ptr<char, decltype(&g_free)>(gtk_widget_get_tooltip_text(w), g_free).get();
        });
        ASSERT_TRUE(label);
        const auto box = on_screen(label);
        EXPECT_TRUE(box.left >= int(shown->x) && box.left + box.width <= int(shown->x + shown->width))
            << "the name at " << box.left << "+" << box.width << ", the popover at " << shown->x << "+" << shown->width;
        if (name.size() > 100) {
            EXPECT_TRUE(pango_layout_is_ellipsized(gtk_label_get_layout(GTK_LABEL(label))));
        }
        EXPECT_TRUE(eventually([&] { return count_pixels(box, dark) > 30; })) << "the name is not drawn";
    }

    // The running download's bar moves on screen in the theme's colour.
    GtkWidget* bar
        = find_in_shown_windows([](GtkWidget* w) { return GTK_IS_PROGRESS_BAR(w) && gtk_widget_get_mapped(w); });
    ASSERT_TRUE(bar) << "no progress bar for the running download";
    std::unique_ptr<GtkWidget, decltype(&g_object_unref)> held(GTK_WIDGET(g_object_ref(bar)), g_object_unref);
    EXPECT_GE(on_screen(bar).width, 200);
    auto accent = [](unsigned r, unsigned g, unsigned b) { return b > 150 && b > r + 80; };
    std::set<int> block_positions;
    EXPECT_TRUE(eventually([&] {
        // Where the bar is now: the popover follows its window's interface as that is laid out.
        const auto bar_box = on_screen(bar);
        const auto pixels = screen_pixels(bar_box.left, bar_box.top, bar_box.width, bar_box.height);
        if (pixels.size() != std::size_t(bar_box.width) * bar_box.height)
            return false;
        // Where the block starts along the bar's middle row, and what that row shows.
        std::string row;
        for (int x = 0; x < bar_box.width; ++x) {
            const unsigned p = pixels[std::size_t(bar_box.height / 2) * bar_box.width + x];
            if (x % 32 == 0)
                row += " " + std::to_string(p >> 16) + "," + std::to_string((p >> 8) & 0xff) + ","
                    + std::to_string(p & 0xff);
            if (accent(p >> 16, (p >> 8) & 0xff, p & 0xff)) {
                block_positions.insert(x);
                break;
            }
        }
        zuvo::testing::note_seen("the bar " + std::string(gtk_widget_get_mapped(bar) ? "shown" : "hidden") + " at "
                                 + std::to_string(bar_box.left) + "," + std::to_string(bar_box.top) + ", the popover "
                                 + (popover_shown() ? "shown" : "closed") + ", its row:" + row
                                 + "; block starts seen: " + std::to_string(block_positions.size()));
        return block_positions.size() >= 2;
    })) << "the bar does not move";

    ASSERT_TRUE(press_in_interface("button.downloads-trigger"));
    EXPECT_TRUE(eventually([] { return !popover_shown(); }));
}

} // namespace
