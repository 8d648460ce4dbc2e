/*
 * Compiles a text filter list into the JSON rule array that WebKit content blockers read.
 * compile_filter_list walks the text line by line, check_line accepts or rejects each candidate,
 * and convert_line writes accepted lines through append_rule into one string for blocks and one
 * for exceptions. The blocks are placed first, since an ignore-previous-rules entry affects only
 * the rules before it. The site-exception variant parses that result again, adds domains to its
 * block rules and checks the new text. Accepted lines are views into the input, which must stay
 * alive until compilation returns.
 */
#include "filter_compiler/compiler.h"

#include "core/text.h"

#include <nlohmann/json.hpp>
#include <simdjson.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <unordered_map>

namespace zuvo::filters {

namespace {

// Bit i belongs to type_names[i], and append_rule relies on that pairing, so a new type needs its
// place in both and a higher loop bound there.
enum TypeBit : std::uint8_t {
    type_script = 1 << 0,
    type_image = 1 << 1,
    type_style_sheet = 1 << 2,
    type_font = 1 << 3,
    type_media = 1 << 4,
    type_raw = 1 << 5,
    type_document = 1 << 6,
};

constexpr const char* type_names[] = { "script", "image", "style-sheet", "font", "media", "raw", "document" };

enum class Party : std::uint8_t { none, third, first };

struct AcceptedLine {
    std::string_view line;
    std::size_t line_number;
    std::string_view domain;
    bool exception;
    bool has_type_options; // any of the nine type options was given
    bool document_option;
    std::uint8_t types;
    Party party;
};

// A null reason means accepted; with a reason set, the accepted part may be only partly filled and
// must not be read.
struct LineVerdict {
    const char* reason = nullptr;
    AcceptedLine accepted {};
};

bool is_label_byte(unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
}

// Walks the labels between dots, so "a..b" fails on its empty middle label. Upper-case letters
// pass here so that check_line can give them their own reason; a single label such as "localhost"
// passes too.
bool is_valid_hostname(std::string_view domain)
{
    if (domain.empty() || domain.front() == '.' || domain.back() == '.')
        return false;
    std::size_t start = 0;
    while (true) {
        std::size_t dot = domain.find('.', start);
        std::string_view label
            = domain.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-')
            return false;
        for (unsigned char c : label) {
            if (!is_label_byte(c))
                return false;
        }
        if (dot == std::string_view::npos)
            return true;
        start = dot + 1;
    }
}

LineVerdict check_line(std::string_view line)
{
    LineVerdict verdict;
    AcceptedLine& a = verdict.accepted;
    a.line = line;
    std::string_view rest = line;
    a.exception = rest.size() >= 2 && rest.starts_with("@@");
    if (a.exception)
        rest.remove_prefix(2);

    // Splits at the first dollar sign: "||ads.example.com^$script,third-party" leaves the pattern
    // "||ads.example.com^" and the options "script,third-party".
    std::size_t dollar = rest.find('$');
    std::string_view pattern = rest.substr(0, dollar);
    bool has_options = dollar != std::string_view::npos;
    std::string_view options = has_options ? rest.substr(dollar + 1) : std::string_view {};

    if (pattern.size() < 3 || !pattern.starts_with("||") || !pattern.ends_with("^")) {
        verdict.reason = reason_not_domain_anchored;
        return verdict;
    }
    // Drops the two bars and the caret: "||a.com^" has 8 characters, so 5 are kept from index 2.
    // "||^" gives an empty domain, which the hostname check refuses.
    a.domain = pattern.substr(2, pattern.size() - 3);
    if (!is_valid_hostname(a.domain)) {
        verdict.reason = reason_bad_hostname;
        return verdict;
    }
    for (char c : a.domain) {
        if (c >= 'A' && c <= 'Z') {
            verdict.reason = reason_not_lowercase;
            return verdict;
        }
    }

    if (!has_options)
        return verdict;
    std::size_t start = 0;
    while (true) {
        // An empty option, as after a bare "$" or a trailing comma, matches no name below and
        // rejects the line as unsupported.
        std::size_t comma = options.find(',', start);
        std::string_view option
            = options.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
        std::uint8_t bit = 0;
        if (option == "script")
            bit = type_script;
        else if (option == "image")
            bit = type_image;
        else if (option == "stylesheet")
            bit = type_style_sheet;
        else if (option == "font")
            bit = type_font;
        else if (option == "media")
            bit = type_media;
        else if (option == "xmlhttprequest")
            bit = type_raw;
        else if (option == "subdocument")
            bit = type_document;

        if (bit) {
            a.types |= bit;
            a.has_type_options = true;
        } else if (option == "document") {
            a.document_option = true;
            a.has_type_options = true;
        } else if (option == "other") {
            // This type has no bit, but the flag still records that types were named; without it
            // convert_line would write a rule without a type limit.
            a.has_type_options = true;
        } else if (option == "third-party" || option == "~third-party") {
            // A second party option is refused even when it repeats the first.
            if (a.party != Party::none) {
                verdict.reason = reason_two_party_options;
                return verdict;
            }
            a.party = option == "third-party" ? Party::third : Party::first;
        } else {
            verdict.reason = reason_unsupported_option;
            return verdict;
        }
        if (comma == std::string_view::npos)
            return verdict;
        start = comma + 1;
    }
}

// The domain goes into the JSON with only its dots escaped, so it must have passed check_line. The
// output string starts as "[", which is why a length above 1 means a comma is due.
void append_rule(std::string& out, bool exception, std::string_view domain, bool with_types, std::uint8_t types,
                 Party party)
{
    if (out.size() > 1)
        out += ',';
    out += exception ? R"({"action":{"type":"ignore-previous-rules"},"trigger":{"url-filter":")"
                     : R"({"action":{"type":"block"},"trigger":{"url-filter":")";
    // The regex prefix, with its backslash escaped for JSON.
    out += R"(^[^:]+:(//)?([^/]+\\.)?)";
    // "a.com" is written as a\\.com, which a JSON reader turns into the regex a\.com.
    for (char c : domain) {
        if (c == '.')
            out += R"(\\.)"; // the only regex metacharacter an accepted domain can hold
        else
            out += c;
    }
    out += '"';
    if (with_types) {
        out += R"(,"resource-type":[)";
        bool first = true;
        for (int i = 0; i < 7; ++i) {
            if (!(types & (1 << i)))
                continue;
            if (!first)
                out += ',';
            first = false;
            out += '"';
            out += type_names[i];
            out += '"';
        }
        out += ']';
    }
    if (party == Party::third)
        out += R"(,"load-type":["third-party"])";
    else if (party == Party::first)
        out += R"(,"load-type":["first-party"])";
    out += "}}";
}

// Emits the rules of one accepted line; false when the line converts into none.
bool convert_line(std::string& out, const AcceptedLine& a)
{
    if (!a.has_type_options) {
        append_rule(out, a.exception, a.domain, false, 0, a.party);
        return true;
    }
    if (a.types == 0 && !a.document_option)
        return false; // "other" was the only type
    // With no party given, the document type gets a rule of its own limited to third-party loads.
    // "$script,subdocument" has types 1 + 64 = 65: the first rule takes 65 & ~64 = 1, script, and
    // the second takes document.
    bool split = (a.types & type_document) && (a.types & ~type_document) && a.party == Party::none;
    if (split) {
        append_rule(out, a.exception, a.domain, true, a.types & ~type_document, a.party);
        append_rule(out, a.exception, a.domain, true, type_document, Party::third);
    } else {
        append_rule(out, a.exception, a.domain, true, a.types, a.party);
    }
    return true;
}

// Goes last in the output, so that no earlier block rule stops a first-party document load.
constexpr const char* first_party_document_rule
    = R"({"action":{"type":"ignore-previous-rules"},"trigger":{"url-filter":".*","resource-type":["document"],"load-type":["first-party"]}})";

} // namespace

std::string_view trim_white_space(std::string_view text)
{
    return trim(text);
}

Result<CompileReport> compile_filter_list(std::string_view text)
{
    if (text.size() > max_input_bytes)
        return Error { "filter list exceeds " + std::to_string(max_input_bytes) + " bytes" };

    CompileReport report;
    std::vector<AcceptedLine> accepted;
    std::size_t line_number = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t newline = text.find('\n', pos);
        std::string_view raw;
        if (newline == std::string_view::npos) {
            raw = text.substr(pos);
            pos = text.size();
        } else {
            raw = text.substr(pos, newline - pos);
            if (raw.ends_with('\r'))
                raw.remove_suffix(1);
            pos = newline + 1;
        }
        // Counted before blank and comment lines are skipped, so the numbers match the source
        // text, starting at 1.
        ++line_number;

        std::string_view line = trim_white_space(raw);
        if (line.empty() || line.front() == '!' || line.front() == '[')
            continue;
        // Checked before the line is added, so exactly max_candidate_lines pass and the next one
        // fails the whole list. Blank and comment lines do not count towards it.
        if (accepted.size() + report.rejected.size() >= max_candidate_lines)
            return Error { "filter list exceeds " + std::to_string(max_candidate_lines) + " rules" };

        LineVerdict verdict = check_line(line);
        if (verdict.reason) {
            report.rejected.push_back({ std::string(line), verdict.reason, line_number });
        } else {
            verdict.accepted.line_number = line_number;
            accepted.push_back(verdict.accepted);
        }
    }

    std::string blocks = "[";
    std::string exceptions = "[";
    std::unordered_map<std::string_view, std::size_t> first_seen;
    std::vector<const AcceptedLine*> not_converted;
    for (const AcceptedLine& a : accepted) {
        if (convert_line(a.exception ? exceptions : blocks, a)) {
            // Counts lines, not JSON rules: a line that convert_line splits in two adds one.
            ++report.accepted_rules;
        } else {
            first_seen.try_emplace(a.line, a.line_number);
            not_converted.push_back(&a);
        }
    }
    for (const AcceptedLine* a : not_converted)
        report.rejected.push_back({ std::string(a->line), reason_not_converted, first_seen[a->line] });

    std::string& out = report.rules_json;
    out.reserve(blocks.size() + exceptions.size() + 160);
    out = std::move(blocks);
    if (exceptions.size() > 1) {
        if (out.size() > 1)
            out += ',';
        // Starts at index 1 to leave out the second "[": "[A" and "[B" become "[A,B".
        out.append(exceptions, 1, std::string::npos);
    }
    // With nothing accepted there is no block to undo, and the output stays "[]".
    if (report.accepted_rules > 0) {
        if (out.size() > 1)
            out += ',';
        out += first_party_document_rule;
    }
    out += ']';
    return report;
}

Result<CompileReport> compile_filter_list_with_site_exceptions(std::string_view text,
                                                               const std::vector<std::string>& site_exceptions)
{
    CompileReport report = TRY(compile_filter_list(text));
    if (site_exceptions.empty())
        return report;

    // A plain (sorted-key) document: the rewritten rules come out with sorted keys.
    nlohmann::json rules;
    try {
        rules = nlohmann::json::parse(report.rules_json);
    } catch (const nlohmann::json::exception& e) {
        return Error { e.what() };
    }
    if (!rules.is_array())
        return Error { "content rule output must be a JSON array" };

    std::vector<std::string> entries;
    entries.reserve(site_exceptions.size() * 2);
    // "example.com" gives itself and "*example.com"; in content blocker rules the star form also
    // covers the subdomains.
    for (const std::string& domain : site_exceptions) {
        entries.push_back(domain);
        entries.push_back("*" + domain);
    }

    for (nlohmann::json& rule : rules) {
        if (!rule.is_object())
            continue;
        auto action = rule.find("action");
        if (action == rule.end() || !action->is_object())
            continue;
        auto type = action->find("type");
        // Only block rules take the list; an exception rule that carried it would stop applying on
        // those very sites.
        if (type == action->end() || !type->is_string() || type->get_ref<const std::string&>() != "block")
            continue;
        auto trigger = rule.find("trigger");
        if (trigger == rule.end() || !trigger->is_object())
            return Error { "compiled content rule has no trigger object" };
        if (!trigger->contains("unless-domain"))
            (*trigger)["unless-domain"] = nlohmann::json::array();
        nlohmann::json& unless = (*trigger)["unless-domain"];
        if (!unless.is_array())
            return Error { "compiled unless-domain must be an array" };
        for (const std::string& entry : entries) {
            bool held = false;
            for (const nlohmann::json& existing : unless) {
                if (existing.is_string() && existing.get_ref<const std::string&>() == entry) {
                    held = true;
                    break;
                }
            }
            if (!held)
                unless.push_back(entry);
        }
    }

    // dump throws on strings that are not valid UTF-8, which a site exception could bring in.
    try {
        report.rules_json = rules.dump();
    } catch (const nlohmann::json::exception& e) {
        return Error { e.what() };
    }
    TRY(validate_content_rules_json(report.rules_json));
    return report;
}

Status validate_content_rules_json(std::string_view rules_json, simdjson::dom::parser* parser)
{
    TRY(count_content_rules(rules_json, parser));
    return {};
}

// Looks only at the top level: a well-formed array of up to max_rules elements passes whatever
// they hold, and "[]" counts 0. Reusing a lent parser invalidates the elements from its earlier
// parse.
Result<std::size_t> count_content_rules(std::string_view rules_json, simdjson::dom::parser* lent)
{
    // simdjson checks the whole text several times faster than nlohmann's reader: a stored
    // EasyList is checked at every start.
    simdjson::dom::parser own;
    simdjson::dom::parser& parser = lent ? *lent : own;
    // Asks for no less than the parser already has, so a lent parser keeps its larger buffers
    // between calls.
    if (auto error = parser.allocate(std::max(parser.capacity(), rules_json.size()), simdjson::DEFAULT_MAX_DEPTH))
        return Error { simdjson::error_message(error) };
    simdjson::dom::element root;
    // By default parse copies the text into a padded buffer when needed, so the view needs no
    // spare bytes after its end.
    if (auto error = parser.parse(rules_json.data(), rules_json.size()).get(root))
        return Error { simdjson::error_message(error) };
    simdjson::dom::array rules;
    if (root.get(rules))
        return Error { "content rule output must be a JSON array" };
    // The array's own size stops counting at 2^24 - 1.
    std::size_t elements = 0;
    for ([[maybe_unused]] simdjson::dom::element rule : rules)
        ++elements;
    if (elements > max_rules)
        return Error { "compiled content rules exceed the " + std::to_string(max_rules) + " rule safety limit" };
    return elements;
}

} // namespace zuvo::filters
