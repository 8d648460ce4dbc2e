// URL parses per second (parse and serialize) over the shared URL test inputs and over 100,000
// generated addresses, next to Node's built-in URL on the same inputs in the same run, ROUNDS
// rounds alternating the two (medians). The shared inputs are measured in two sets: those that
// parse, the same work on both sides; and those that must fail, where Node throws an exception
// for each and the two sides do not do the same work.
// Usage: url_parse [SECONDS per measurement, default 1] [ROUNDS, default 5].

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <glib.h>
#include <glib/gstdio.h>
#include <unistd.h>

#include "browser/url.h"
#include "core/json.h"
#include "support/checkout_paths.h"

namespace {

// One address to parse. An empty base means the input is parsed by itself; that differs from a
// base holding an empty string, which would still be passed on as a base.
struct Case {
    std::string input;
    std::optional<std::string> base;
};

// The shared test inputs that parse (failing = false) or must fail (failing = true).
std::vector<Case> wpt_inputs(bool failing)
{
    // A missing file or one that is not valid JSON gives an empty list rather than an error, and
    // main() then measures the generated addresses alone.
    std::ifstream file(std::filesystem::path(ZUVO_TESTDATA_DIR) / "url" / "urltestdata.json", std::ios::binary);
    if (!file)
        return {};
    std::stringstream text;
    text << file.rdbuf();
    auto json = zuvo::parse_json(text.str());
    std::vector<Case> cases;
    if (!json)
        return cases;
    for (const auto& c : *json) {
        // Entries that are not objects hold no test and are skipped. The contains() test must come
        // first, because "failure" is read only where it exists; an entry without it counts as one
        // that parses.
        if (!c.is_object() || (c.contains("failure") && c["failure"].get<bool>()) != failing)
            continue;
        cases.push_back(
            { c["input"].get<std::string>(),
              c["base"].is_null() ? std::nullopt : std::optional<std::string>(c["base"].get<std::string>()) });
    }
    return cases;
}

// Addresses shaped like what a browser sees: mostly https, sub-domains, some ports, IP and
// international hosts, paths of words and ids, queries, fragments, a few escapes and dot segments.
std::vector<Case> generated_inputs(size_t count)
{
    // The fixed seed makes repeated runs of one build measure the same addresses. Adding or
    // removing a draw shifts all later ones, so figures from before and after such a change rest
    // on different inputs.
    std::mt19937 rng(20240611);
    // Takes the list by reference so that an array keeps its length for std::size. Repeated
    // entries act as weights: ".com" fills 3 of the 10 places in tlds, so it is drawn about 30% of
    // the time.
    auto pick = [&](auto const& list) { return list[rng() % std::size(list)]; };
    auto chance = [&](int percent) { return int(rng() % 100) < percent; };
    const char* words[] = { "news",     "shop",   "blog",    "search",  "video",      "mail",    "docs",     "photos",
                            "api",      "static", "product", "article", "user",       "account", "login",    "images",
                            "assets",   "en-us",  "2024",    "world",   "sport",      "weather", "maps",     "cart",
                            "checkout", "help",   "about",   "contact", "index.html", "main.js", "style.css" };
    const char* subdomains[] = { "", "www.", "www.", "cdn.", "api.", "m.", "static.", "en.", "img1." };
    const char* tlds[] = { ".com", ".com", ".com", ".org", ".net", ".de", ".co.uk", ".io", ".fr", ".jp" };
    const char* international[] = { "m\u00FCnchen.de", "b\u00FCcher.example", "\u4F8B\u3048.jp", "ma\u00F1ana.com",
                                    "\u043F\u0440\u0438\u043C\u0435\u0440.\u0440\u0444" };
    const char* keys[] = { "q", "id", "page", "utm_source", "utm_medium", "ref", "lang", "sort", "session", "v" };
    const char* values[] = { "1",     "42",          "en",        "desc", "newsletter",
                             "a%20b", "hello world", "caf\u00E9", "x|y",  "d41d8cd98f00b204e9800998ecf8427e" };

    std::vector<Case> cases;
    cases.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        std::string url = chance(75) ? "https://" : "http://";
        const int host_kind = int(rng() % 100);
        // The first number stays within 1 to 223 and the others within 0 to 255, so the result is
        // a well-formed dotted address.
        if (host_kind < 3)
            url += std::to_string(rng() % 223 + 1) + "." + std::to_string(rng() % 256) + "."
                + std::to_string(rng() % 256) + "." + std::to_string(rng() % 256);
        else if (host_kind < 4)
            url += "[2001:db8::" + std::to_string(rng() % 9999) + "]";
        else if (host_kind < 6)
            url += pick(international);
        else
            url += std::string(pick(subdomains)) + pick(words) + std::to_string(rng() % 1000) + pick(tlds);
        // Ports run from 1024 to 61023, so the default ports 80 and 443 do not occur.
        if (chance(5))
            url += ":" + std::to_string(1024 + rng() % 60000);
        const int segments = int(rng() % 6);
        for (int s = 0; s < segments; ++s) {
            url += "/";
            url += chance(20) ? std::to_string(rng()) : pick(words);
            if (chance(3))
                url += "/..";
        }
        // An address without segments gets its slash here; with segments this adds a trailing
        // slash in about one case in five.
        if (segments == 0 || chance(20))
            url += "/";
        if (chance(40)) {
            const int params = 1 + int(rng() % 4);
            for (int p = 0; p < params; ++p)
                url += std::string(p ? "&" : "?") + pick(keys) + "=" + pick(values);
        }
        if (chance(10))
            url += std::string("#") + pick(words);
        // Runs last so that it can touch the scheme and host too, which gives the parser letters
        // to lower. Bytes outside a-z, including those of UTF-8 sequences, stay as they are.
        if (chance(5))
            for (char& ch : url)
                if (ch >= 'a' && ch <= 'z' && chance(30))
                    ch = char(ch - 32);
        cases.push_back({ std::move(url), std::nullopt });
    }
    return cases;
}

double our_rate(const std::vector<Case>& cases, double seconds)
{
    // Collects a value from each result so that the compiler cannot drop the parsing as unused;
    // the test after the loop makes the sum observable.
    size_t sink = 0;
    auto pass = [&] {
        for (const auto& c : cases) {
            auto url = c.base ? zuvo::Url::parse(c.input, *c.base) : zuvo::Url::parse(c.input);
            sink += url ? url->href().size() : 1;
        }
    };
    pass(); // warm-up
    size_t parses = 0;
    const auto start = std::chrono::steady_clock::now();
    double elapsed = 0;
    // The body runs before the time is checked, so even a duration of 0 measures one full pass.
    do {
        pass();
        parses += cases.size();
        elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    } while (elapsed < seconds);
    if (sink == 0)
        std::puts("");
    return double(parses) / elapsed;
}

// Runs Node over the same inputs; empty when Node cannot run.
std::optional<zuvo::Json> node_rates(const std::vector<std::pair<std::string, const std::vector<Case>*>>& sets,
                                     double seconds)
{
    zuvo::Json input = zuvo::Json::object();
    for (const auto& [name, cases] : sets) {
        zuvo::Json list = zuvo::Json::array();
        // Each case travels as a pair of input and base, with null for no base, under the name of
        // its set.
        for (const auto& c : *cases)
            list.push_back({ c.input, c.base ? zuvo::Json(*c.base) : zuvo::Json(nullptr) });
        input[name] = std::move(list);
    }
    gchar* path = nullptr;
    GError* error = nullptr;
    const int fd = g_file_open_tmp("zuvo-url-bench-XXXXXX.json", &path, &error);
    if (fd < 0) {
        std::fprintf(stderr, "no temporary file: %s\n", error->message);
        g_error_free(error);
        return std::nullopt;
    }
    // The descriptor is not needed: creating the file reserved a unique name, and the stream below
    // opens it again by path.
    close(fd);
    {
        // The inner block closes the stream, which flushes the data to disk before Node opens the
        // file.
        std::ofstream out(path, std::ios::binary);
        out << input.dump();
    }
    const std::string script = std::string(ZUVO_SOURCE_DIR) + "/bench/url_parse.mjs";
    const std::string secs = std::to_string(seconds);
    const gchar* argv[] = { "node", script.c_str(), path, secs.c_str(), nullptr };
    gchar* out = nullptr;
    gchar* err = nullptr;
    gint status = 0;
    // Blocks until the child exits, so the input file can be removed straight afterwards. A false
    // result means Node could not be run; a script that ran and failed shows up in status instead.
    const bool ran = g_spawn_sync(nullptr, const_cast<gchar**>(argv), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr,
                                  &out, &err, &status, &error);
    g_unlink(path);
    g_free(path);
    std::optional<zuvo::Json> rates;
    if (!ran) {
        std::fprintf(stderr, "node did not run: %s\n", error->message);
        g_error_free(error);
    } else if (!g_spawn_check_wait_status(status, nullptr)) {
        std::fprintf(stderr, "node failed: %s\n", err ? err : "");
    } else if (auto parsed = zuvo::parse_json(out ? out : "")) {
        // Output that is not valid JSON leaves rates empty, which the caller treats like a Node
        // that did not run.
        rates = std::move(*parsed);
    }
    g_free(out);
    g_free(err);
    return rates;
}

} // namespace

int main(int argc, char** argv)
{
    // Text that is not a number reads as 0, which gives one timed pass per set. The round count is
    // held to at least 1 so that there is a median to print.
    const double seconds = argc > 1 ? std::atof(argv[1]) : 1.0;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    const auto wpt = wpt_inputs(false);
    const auto wpt_failing = wpt_inputs(true);
    const auto generated = generated_inputs(100000);
    // Holds pointers to the three vectors above, which therefore must outlive it and stay
    // unchanged.
    std::vector<std::pair<std::string, const std::vector<Case>*>> sets;
    if (wpt.empty())
        std::printf("URL test data absent (%s/url/urltestdata.json): measuring generated addresses only\n",
                    ZUVO_TESTDATA_DIR);
    else
        sets = { { "wpt", &wpt }, { "wpt_failing", &wpt_failing } };
    sets.emplace_back("generated", &generated);

    // Both lists run parallel to sets: index i holds the samples of sets[i], one per round.
    std::vector<std::vector<double>> ours(sets.size()), theirs(sets.size());
    bool node_ran = true;
    for (int round = 0; round < rounds; ++round) {
        // Our side measures all sets, then Node does, within one round, so slow drift in machine
        // speed falls on both sides.
        for (std::size_t i = 0; i < sets.size(); ++i)
            ours[i].push_back(our_rate(*sets[i].second, seconds));
        // After one failure Node is not started again; samples from earlier rounds are kept and
        // still reported.
        const auto node = node_ran ? node_rates(sets, seconds) : std::nullopt;
        node_ran = node.has_value();
        for (std::size_t i = 0; i < sets.size() && node; ++i) {
            if (node->contains(sets[i].first))
                theirs[i].push_back((*node)[sets[i].first].get<double>());
        }
    }
    // Takes a copy because sorting would reorder the samples. Five values give index 2, the middle
    // one; four also give index 2, the upper of the two middle ones.
    auto median = [](std::vector<double> values) {
        std::sort(values.begin(), values.end());
        return values.empty() ? 0.0 : values[values.size() / 2];
    };

    std::printf("medians of %d rounds, alternating\n", rounds);
    std::printf("%-38s %16s %16s %8s\n", "inputs", "zuvo parses/s", "node parses/s", "ratio");
    for (std::size_t i = 0; i < sets.size(); ++i) {
        const auto& [name, cases] = sets[i];
        const std::string count = " (" + std::to_string(cases->size()) + ")";
        const std::string label = name == "wpt" ? "urltestdata.json, parsing" + count
            : name == "wpt_failing"             ? "urltestdata.json, failing" + count
                                                : "generated" + count;
        // A set without Node samples prints "n/a", which also avoids dividing by the 0.0 that
        // median() returns for an empty list.
        if (!theirs[i].empty()) {
            std::printf("%-38s %16.0f %16.0f %7.2fx\n", label.c_str(), median(ours[i]), median(theirs[i]),
                        median(ours[i]) / median(theirs[i]));
        } else {
            std::printf("%-38s %16.0f %16s %8s\n", label.c_str(), median(ours[i]), "n/a", "n/a");
        }
    }
    std::printf("(ratio: zuvo over node; each parse includes serializing the href; on the failing inputs Node "
                "throws an exception for each, which is not the same work)\n");
    return 0;
}
