/*
 * Keeps the content filter's settings: the raw filter list, the rules compiled from it and the
 * sites exempt from it. Site exceptions are compiled into the rules, so a change to the list or to
 * the exceptions goes through the compiler again, while a stored file brings its compiled rules
 * along and has them validated on reading. Settings that cannot be read give way to a small
 * built-in list. The download runs curl as a child process and only returns text; it is put in
 * force by a separate replacement step, which keeps the old list when the new one fails its
 * checks.
 */
#include "browser/filtering.h"

#include "browser/siphash.h"

#include "core/files.h"
#include "core/text.h"
#include "core/utf8.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <iostream>
#include <mutex>
#include <spawn.h>
#include <sys/wait.h>
#include <poll.h>
#include <simdjson.h>
#include <unistd.h>
#include <fcntl.h>

// Passed on to curl unchanged, so proxy variables set for the browser also apply to the download.
extern char** environ;

namespace zuvo {

// Common advertising and tracking hosts, in force until the first EasyList update.
const char* const kStarterFilterList = "! Zuvo starter set. Replaced by the official EasyList update when available.\n"
                                       "||doubleclick.net^\n"
                                       "||googlesyndication.com^\n"
                                       "||googleadservices.com^\n"
                                       "||google-analytics.com^\n"
                                       "||googletagmanager.com^\n"
                                       "||adservice.google.com^\n"
                                       "||scorecardresearch.com^\n"
                                       "||outbrain.com^$script,third-party\n"
                                       "||quantserve.com^\n"
                                       "||taboola.com^\n"
                                       "||criteo.com^\n"
                                       "||criteo.net^\n"
                                       "||adnxs.com^\n"
                                       "||rubiconproject.com^\n"
                                       "||pubmatic.com^\n"
                                       "||openx.net^\n"
                                       "||casalemedia.com^\n"
                                       "||advertising.com^\n"
                                       "||adsrvr.org^\n"
                                       "||amazon-adsystem.com^\n"
                                       "||moatads.com^\n"
                                       "||serving-sys.com^\n"
                                       "||smartadserver.com^\n"
                                       "||yieldmo.com^\n"
                                       "||sharethrough.com^\n"
                                       "||bidswitch.net^\n"
                                       "||mathtag.com^\n"
                                       "||adform.net^\n"
                                       "||teads.tv^\n"
                                       "||zedo.com^\n"
                                       "||revcontent.com^\n"
                                       "||mgid.com^\n"
                                       "||popads.net^\n"
                                       "||propellerads.com^\n"
                                       "||adcolony.com^\n"
                                       "||inmobi.com^\n"
                                       "||chartbeat.com^\n"
                                       "||hotjar.com^\n"
                                       "||bluekai.com^\n"
                                       "||krxd.net^\n"
                                       "||exelator.com^\n"
                                       "||demdex.net^\n"
                                       "||everesttech.net^\n"
                                       "||adsafeprotected.com^\n"
                                       "||doubleverify.com^\n"
                                       "||3lift.com^\n"
                                       "||indexww.com^\n"
                                       "||contextweb.com^\n"
                                       "||spotxchange.com^\n"
                                       "||lijit.com^\n"
                                       "||sovrn.com^\n";

namespace {

bool is_valid_label(std::string_view label)
{
    // 63 bytes is the DNS limit for one label. Capitals fail the test below, so the caller lowers
    // the text first.
    if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-')
        return false;
    return std::all_of(label.begin(), label.end(),
                       [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; });
}

Result<std::vector<std::string>> read_string_array(const Json& value)
{
    if (!value.is_array())
        return Error { "expected an array of strings" };
    std::vector<std::string> out;
    for (const Json& item : value)
        out.push_back(TRY(json_string(item)));
    return out;
}

void sort_unique(std::vector<std::string>& list)
{
    // std::unique drops only neighbouring duplicates, so the sort has to come first.
    std::sort(list.begin(), list.end());
    list.erase(std::unique(list.begin(), list.end()), list.end());
}

} // namespace

// " Example.COM. " becomes "example.com". "a..b" fails on its empty label, and a name with
// non-ASCII letters fails unless it is given in its "xn--" form. A single label such as
// "localhost" is accepted. Exceptions are compared as exact strings, so both stored and typed
// domains pass through here.
Result<std::string> normalize_domain(std::string_view text)
{
    std::string_view trimmed = trim(text);
    while (!trimmed.empty() && trimmed.back() == '.')
        trimmed.remove_suffix(1);
    if (trimmed.empty())
        return Error { kInvalidSiteDomain };
    std::string domain(trimmed);
    // Only ASCII letters are lowered, independent of the locale; other bytes stay as they are and
    // fail the label check.
    for (char& c : domain) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    std::size_t start = 0;
    while (true) {
        std::size_t dot = domain.find('.', start);
        std::string_view label
            = std::string_view(domain).substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        if (!is_valid_label(label))
            return Error { kInvalidSiteDomain };
        if (dot == std::string::npos)
            break;
        start = dot + 1;
    }
    return domain;
}

// Shared by every path that makes new rules, so compiled output is validated before it reaches the
// settings. The callers below use only the JSON and the accepted count, and the list of rejected
// rules is emptied.
Result<filters::CompileReport> compile(std::string_view raw_rules, const std::vector<std::string>& exceptions)
{
    filters::CompileReport report = TRY(filters::compile_filter_list_with_site_exceptions(raw_rules, exceptions));
    TRY(filters::validate_content_rules_json(report.rules_json));
    report.rejected.clear();
    return report;
}

bool is_empty_rule_list(std::string_view rules_json)
{
    // Asked at every page view made: the list in force was checked when it was read or
    // compiled, so its text is an empty array or it is not empty, and reading EasyList's
    // megabytes again to count its rules each time is not needed.
    constexpr std::string_view kSpace = " \t\r\n";
    // For " [ ] " the first search finds "[", the second "]", and the third finds nothing after
    // it, so the answer is true. "[{" stops at the second search. Blank text answers false, as it
    // is no list at all.
    const auto open = rules_json.find_first_not_of(kSpace);
    if (open == std::string_view::npos || rules_json[open] != '[')
        return false;
    const auto close = rules_json.find_first_not_of(kSpace, open + 1);
    return close != std::string_view::npos && rules_json[close] == ']'
        && rules_json.find_first_not_of(kSpace, close + 1) == std::string_view::npos;
}

// Fields not assigned here keep their default member values. It fails only when the built-in list
// does not compile or validate.
Result<FilterSettings> FilterSettings::starter()
{
    FilterSettings settings;
    settings.raw_rules = kStarterFilterList;
    filters::CompileReport report = TRY(compile(settings.raw_rules, {}));
    settings.compiled_rules = std::move(report.rules_json);
    settings.accepted_rules = report.accepted_rules;
    return settings;
}

// The keys must match those from_json looks up: renaming a required one makes files already stored
// unreadable, and load then falls back to the starter list.
Json FilterSettings::to_json() const
{
    Json json = Json::object();
    json["version"] = version;
    json["enabled"] = enabled;
    json["exceptions"] = exceptions;
    json["sourceUrl"] = source_url;
    json["updatedAt"] = updated_at ? Json(*updated_at) : Json(nullptr);
    json["acceptedRules"] = accepted_rules;
    json["rawRules"] = raw_rules;
    json["compiledRules"] = compiled_rules;
    json["recentRuleLists"] = recent_rule_lists;
    return json;
}

// Every field is required except updatedAt and recentRuleLists. The version is only checked to fit
// its type here; read decides which version is supported.
Result<FilterSettings> FilterSettings::from_json(std::string_view text, simdjson::dom::parser& parser)
{
    // A stored EasyList makes this file megabytes long, read before the first page loads.
    Json json = TRY(parse_large_json(text, kDefaultMaxJsonDepth, &parser));
    if (!json.is_object())
        return Error { "filter settings must be a JSON object" };
    // The pointer leads into json itself, so it holds only while json is alive and its members are
    // neither added nor removed.
    auto field = [&](const char* key) -> Result<Json*> {
        auto it = json.find(key);
        if (it == json.end())
            return Error { std::string("missing field `") + key + "`" };
        return &*it;
    };
    // The rule texts run to megabytes: moved out of the parsed value, not copied.
    auto take_text = [&](const char* key) -> Result<std::string> {
        Json* value = TRY(field(key));
        // For a value of another type json_string is called just for its error, so the wording
        // matches that of the other text fields.
        if (!value->is_string())
            return json_string(*value).error();
        // This leaves an empty string behind in json, so a key can be taken only once.
        return std::move(value->get_ref<std::string&>());
    };
    FilterSettings settings;
    std::uint64_t version = TRY(json_u64(*TRY(field("version"))));
    // Checked before narrowing: 4294967297 would otherwise wrap to 1 and pass for the supported
    // version.
    if (version > UINT32_MAX)
        return Error { "version out of range" };
    settings.version = static_cast<std::uint32_t>(version);
    settings.enabled = TRY(json_bool(*TRY(field("enabled"))));
    settings.exceptions = TRY(read_string_array(*TRY(field("exceptions"))));
    settings.source_url = TRY(json_string(*TRY(field("sourceUrl"))));
    auto updated = json.find("updatedAt");
    // Absent and null both mean never updated; a value of another type still fails the file.
    if (updated != json.end() && !updated->is_null())
        settings.updated_at = TRY(json_u64(*updated));
    settings.accepted_rules = TRY(json_u64(*TRY(field("acceptedRules"))));
    settings.raw_rules = TRY(take_text("rawRules"));
    settings.compiled_rules = TRY(take_text("compiledRules"));
    // Only a memory of which stored lists to keep: what cannot be read of it is passed over, and
    // the settings still load.
    if (auto recent = json.find("recentRuleLists"); recent != json.end() && recent->is_array()) {
        for (const Json& item : *recent) {
            if (item.is_string() && is_rule_list_identifier(item.get_ref<const std::string&>()))
                settings.recent_rule_lists.push_back(item.get<std::string>());
        }
    }
    return settings;
}

// A missing file, broken JSON, another version or invalid compiled rules all lead to the starter
// settings, and nothing is written to the path. A caller that has to tell a failed read from a
// good one uses read instead.
Result<FilterSettings> FilterSettings::load(const std::filesystem::path& path)
{
    auto settings = read(path);
    if (!settings.ok())
        return starter();
    return settings;
}

// The compiled rules are validated and used as stored, not compiled again from the raw list. The
// exceptions are brought to their normal form: valid, lower-case, sorted and without duplicates.
Result<FilterSettings> FilterSettings::read(const std::filesystem::path& path)
{
    auto text = TRY(read_file(path));
    // One parser for the file and its rules: its buffers, megabytes long, are made once.
    simdjson::dom::parser parser;
    auto parsed = TRY(from_json(text, parser));
    if (parsed.version != 1)
        return Error { "unsupported version " + std::to_string(parsed.version) };
    // A simdjson parser holds one document at a time. Reusing it is possible because the settings
    // already own their strings and no longer refer to the first parse.
    TRY(filters::validate_content_rules_json(parsed.compiled_rules, &parser));

    FilterSettings settings = std::move(parsed);
    std::vector<std::string> exceptions;
    for (const std::string& stored : settings.exceptions) {
        auto domain = normalize_domain(stored);
        if (!domain.ok()) {
            // One bad entry must not keep the browser from starting.
            std::cerr << "Dropping invalid filter site exception "
                      << Json(stored).dump(-1, ' ', false, Json::error_handler_t::replace) << ": " << domain.message()
                      << std::endl;
            continue;
        }
        exceptions.push_back(std::move(domain).value());
    }
    // Duplicates can appear only after normalizing: "A.com" and "a.com." are two stored texts but
    // one domain.
    sort_unique(exceptions);
    settings.exceptions = std::move(exceptions);
    return settings;
}

Status FilterSettings::persist(const FilterSettings& settings, const std::filesystem::path& path)
{
    std::filesystem::path parent = path.parent_path();
    // A bare file name such as "filters.json" has an empty parent and is refused, not written to
    // the working directory.
    if (parent.empty())
        return Error { "Filter settings path has no parent" };
    std::error_code ec;
    // A directory that already exists is no error here.
    std::filesystem::create_directories(parent, ec);
    if (ec)
        return Error { ec.message() };
    return write_file_atomically(path, to_pretty_json(settings.to_json()));
}

// The domain is normalized before anything changes, so invalid text leaves the settings alone. The
// whole raw list is then compiled again, even when the domain was already in the wanted state.
// Only the settings in memory change; persist writes them.
Status FilterSettings::set_exception(FilterSettings& settings, std::string_view domain_text, bool enabled)
{
    std::string domain = TRY(normalize_domain(domain_text));
    auto& list = settings.exceptions;
    if (enabled) {
        if (std::find(list.begin(), list.end(), domain) == list.end()) {
            list.push_back(domain);
            // Keeps the list in the sorted order that read also produces.
            std::sort(list.begin(), list.end());
        }
    } else {
        list.erase(std::remove(list.begin(), list.end(), domain), list.end());
    }
    filters::CompileReport report = TRY(compile(settings.raw_rules, list));
    settings.compiled_rules = std::move(report.rules_json);
    settings.accepted_rules = report.accepted_rules;
    return {};
}

// Every check comes before the first assignment, so a refused update leaves the old list, its
// rules and its date as they were. The existing exceptions are compiled into the new rules.
Status FilterSettings::replace_list(FilterSettings& settings, std::string_view list, std::uint64_t updated_at)
{
    if (list.size() > kMaxFilterListBytes)
        return Error { "EasyList update exceeds " + std::to_string(kMaxFilterListBytes) + " bytes" };
    filters::CompileReport report = TRY(compile(list, settings.exceptions));
    // An error page or a badly cut download can compile without error yet yield hardly any rules;
    // this minimum keeps it from replacing a working list.
    if (report.accepted_rules < kMinUpdateRules)
        return Error { "EasyList update only produced " + std::to_string(report.accepted_rules)
                       + " supported rules; the current list was kept" };
    settings.raw_rules = std::string(list);
    settings.compiled_rules = std::move(report.rules_json);
    settings.accepted_rules = report.accepted_rules;
    settings.source_url = kEasyListUrl;
    settings.updated_at = updated_at;
    return {};
}

// Leaves out the raw and compiled rule texts, so the view stays small. The values are positional
// and must follow the order of the view's fields.
FilterSettingsView FilterSettingsView::of(const FilterSettings& settings)
{
    return { settings.enabled, settings.source_url, settings.updated_at, settings.accepted_rules, settings.exceptions };
}

Json FilterSettingsView::to_json() const
{
    Json json = Json::object();
    json["enabled"] = enabled;
    json["sourceUrl"] = source_url;
    json["updatedAt"] = updated_at ? Json(*updated_at) : Json(nullptr);
    json["acceptedRules"] = accepted_rules;
    json["exceptions"] = exceptions;
    return json;
}

Json FilterUpdateProgress::to_json() const
{
    Json json = Json::object();
    json["phase"] = phase;
    json["receivedBytes"] = received_bytes;
    // Null while downloading, as no total is known then; the final "compiling" report carries one.
    json["totalBytes"] = total_bytes ? Json(*total_bytes) : Json(nullptr);
    return json;
}

// ---- EasyList download ----

namespace {

// Guards g_source. Readers get a copy, so the lock is not held during a download and a source set
// meanwhile counts from the next one.
std::mutex g_source_mutex;
FilterListSource g_source;

struct Fd {
    int fd = -1;
    ~Fd() { reset(); }
    // Setting -1 after the close makes a second call harmless. Without it the destructor would
    // close the number again, which by then may belong to another open file.
    void reset()
    {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
};

// Kills and reaps curl on every early return.
struct Child {
    pid_t pid = -1;
    ~Child()
    {
        // The test matters: kill with a pid of -1 would signal every process this one may signal.
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            int status;
            // A signal can interrupt the wait, so it is repeated until curl is reaped; otherwise a
            // zombie could remain.
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) { }
        }
    }
};

} // namespace

void set_filter_list_source_for_tests(FilterListSource source)
{
    std::lock_guard guard(g_source_mutex);
    g_source = std::move(source);
}

FilterListSource filter_list_source()
{
    std::lock_guard guard(g_source_mutex);
    return g_source;
}

// Blocks the calling thread until curl has ended, and calls report on that same thread. The
// returned text is not yet compiled or in force.
Result<std::string> download_filter_list(const std::function<void(const FilterUpdateProgress&)>& report)
{
    FilterListSource source = filter_list_source();
    // The "=" makes curl allow these protocols and no others. The same value limits redirects, so
    // an https address cannot lead to an http one unless the source allows it.
    const char* protocols = source.allow_http ? "=http,https" : "=https";
    const std::string max_size = std::to_string(kMaxFilterListBytes);
    // The address is data: one argument, never parsed by a shell.
    std::vector<const char*> argv = {
        "curl",
        "--fail",
        "--location",
        "--silent",
        "--show-error",
        "--proto",
        protocols,
        "--proto-redir",
        protocols,
        "--max-redirs",
        "5",
        "--max-time",
        "25",
        "--max-filesize",
        max_size.c_str(),
        "--user-agent",
        "Zuvo/0.1 EasyList updater",
        source.url.c_str(),
        nullptr,
    };

    // Close-on-exec keeps these ends out of other programs started meanwhile; an inherited write
    // end would hold the pipe open after curl is gone. The copies made by dup2 as descriptors 1
    // and 2 lack the flag, so curl keeps those.
    int out_pipe[2], err_pipe[2];
    if (::pipe2(out_pipe, O_CLOEXEC) != 0)
        return Error { std::strerror(errno) };
    Fd out_read { out_pipe[0] }, out_write { out_pipe[1] };
    if (::pipe2(err_pipe, O_CLOEXEC) != 0)
        return Error { std::strerror(errno) };
    Fd err_read { err_pipe[0] }, err_write { err_pipe[1] };

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Gives curl an empty standard input instead of the browser's own.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out_write.fd, 1);
    posix_spawn_file_actions_adddup2(&actions, err_write.fd, 2);
    // Declared after the pipe ends, so on an early return it is destroyed first: curl is killed
    // and reaped before the read ends close.
    Child child;
    // The fixed path is preferred whatever PATH says; PATH is searched only when no executable is
    // there.
    const bool system_curl = ::access("/usr/bin/curl", X_OK) == 0;
    int rc = system_curl
        ? posix_spawn(&child.pid, "/usr/bin/curl", &actions, nullptr, const_cast<char* const*>(argv.data()), environ)
        : posix_spawnp(&child.pid, "curl", &actions, nullptr, const_cast<char* const*>(argv.data()), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        // After a failed spawn the pid is unspecified, and Child must not signal whatever number
        // it holds. The error is the return value, not errno.
        child.pid = -1;
        return Error { std::strerror(rc) };
    }
    // The parent must give up its write ends, or the reads below would never see the end of the
    // data and the loop would hang after curl exits.
    out_write.reset();
    err_write.reset();

    std::string body;
    std::string errors;
    std::uint64_t last_report = 0;
    char buffer[16384];
    bool out_open = true, err_open = true;
    // Both pipes are read in turn, since curl would block on a full error pipe while this side
    // waited for the body. The end of standard output ends the loop; what is left of the errors is
    // read afterwards.
    while (out_open) {
        // poll skips a negative descriptor, so a closed error pipe no longer wakes the loop.
        pollfd fds[2] = { { out_read.fd, POLLIN, 0 }, { err_open ? err_read.fd : -1, POLLIN, 0 } };
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return Error { std::strerror(errno) };
        }
        // A pipe whose writer has gone can report POLLHUP without POLLIN, so both lead to a read,
        // which then returns 0.
        if (err_open && (fds[1].revents & (POLLIN | POLLHUP | POLLERR))) {
            // Past 64 KiB the text is still read but thrown away, which keeps the pipe from
            // filling while memory stays bounded.
            ssize_t n = ::read(err_read.fd, buffer, sizeof buffer);
            if (n <= 0)
                err_open = false;
            else if (errors.size() < 65536)
                errors.append(buffer, static_cast<std::size_t>(n));
        }
        if (!(fds[0].revents & (POLLIN | POLLHUP | POLLERR)))
            continue;
        ssize_t n = ::read(out_read.fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return Error { std::strerror(errno) };
        }
        if (n == 0) {
            out_open = false;
            break;
        }
        body.append(buffer, static_cast<std::size_t>(n));
        // A limit of its own besides --max-filesize, which may not act when the server states no
        // size. The body can pass the limit by one buffer at most before this stops it.
        if (body.size() > kMaxFilterListBytes)
            return Error { "EasyList update is too large; the current list was kept" }; // Child kills curl
        // Reports come at least 32 KiB apart: after one at 40000 bytes the next comes at 72768 or
        // later. A body smaller than 32 KiB gets only the final report.
        if (body.size() - last_report >= 32768) {
            last_report = body.size();
            report({ "downloading", last_report, std::nullopt });
        }
    }

    // The rest of curl's message, then its exit.
    while (err_open) {
        ssize_t n = ::read(err_read.fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        if (errors.size() < 65536)
            errors.append(buffer, static_cast<std::size_t>(n));
    }
    int status = 0;
    pid_t waited;
    // Reaping waits until curl has exited, and only then does the status tell whether the body is
    // complete.
    while ((waited = ::waitpid(child.pid, &status, 0)) < 0 && errno == EINTR) { }
    if (waited < 0)
        return Error { std::strerror(errno) };
    // Already reaped, so the number may be given to another process; clearing it before the
    // returns below keeps Child from killing that one.
    child.pid = -1;
    // With --fail an HTTP error status of 400 or more gives a non-zero exit, so the server's error
    // page is not returned as a list. Death by a signal also counts as failure.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        // Text that is not valid UTF-8 is dropped whole, which leaves only the fixed start of the
        // message.
        if (!is_valid_utf8(errors))
            errors.clear();
        return Error { "EasyList update failed: " + std::string(trim(errors)) };
    }
    // Sent only after a clean exit, with the received size as the total, to announce the compile
    // step that the caller does next.
    report({ "compiling", body.size(), body.size() });
    return body;
}

} // namespace zuvo
