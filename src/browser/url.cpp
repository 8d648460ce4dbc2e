/*
 * Parses address text into a Url, resolving it against an optional base, and reads parts, text and
 * origins back out of it, following the WHATWG URL Standard. Url::parse makes a one-use UrlParser:
 * the constructor tidies the input, then run() walks it with a state machine that fills m_url and
 * hands it over, or answers nothing for an invalid address. The states share one pointer and one
 * text buffer, so each must leave both as the next one expects. Parts are stored already escaped,
 * and a default port as -1, so serialize and the accessors mostly just join strings.
 */
#include "browser/url.h"

#include <algorithm>
#include <array>
#include <atomic>

#include "browser/url_internal.h"
#include "core/utf8.h"

namespace zuvo {

using namespace url_detail;

namespace {

// ---- Schemes ---------------------------------------------------------------------------------

enum class Scheme : uint8_t { Other, Http, Https, Ws, Wss, Ftp, File };

// Matches lower-case names only; the parser lower-cases a scheme before storing it, so "HTTP:"
// still comes out as Http. Anything but Other counts as special, which changes how slashes, hosts
// and paths are read.
Scheme classify_scheme(std::string_view s)
{
    if (s == "http")
        return Scheme::Http;
    if (s == "https")
        return Scheme::Https;
    if (s == "ws")
        return Scheme::Ws;
    if (s == "wss")
        return Scheme::Wss;
    if (s == "ftp")
        return Scheme::Ftp;
    if (s == "file")
        return Scheme::File;
    return Scheme::Other;
}

int default_port(Scheme s)
{
    switch (s) {
    case Scheme::Http:
    case Scheme::Ws:
        return 80;
    case Scheme::Https:
    case Scheme::Wss:
        return 443;
    case Scheme::Ftp:
        return 21;
    default:
        return -1;
    }
}

// ---- Windows drive letters (file: URLs) ------------------------------------------------------

bool is_drive_letter(std::string_view s)
{
    // Accepts the bar form "C|" as well as "C:". The Path state turns the bar into a colon when
    // the letter is the first segment of a file path, which is why checks on a stored path use the
    // stricter test below.
    return s.size() == 2 && is_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}

bool is_normalized_drive_letter(std::string_view s)
{
    return s.size() == 2 && is_alpha(s[0]) && s[1] == ':';
}

bool starts_with_drive_letter(std::string_view s)
{
    // The letter has to be a whole segment: "C:/x" and "C:" pass, "C:x" does not.
    return s.size() >= 2 && is_drive_letter(s.substr(0, 2))
        && (s.size() == 2 || s[2] == '/' || s[2] == '\\' || s[2] == '?' || s[2] == '#');
}

bool is_single_dot(std::string_view s)
{
    // The buffer tested here has already been through path escaping, so the escaped spelling "%2e"
    // must count too. Setting bit 0x20 folds "E" to "e".
    return s == "." || (s.size() == 3 && s[0] == '%' && s[1] == '2' && (s[2] | 0x20) == 'e');
}

bool is_double_dot(std::string_view s)
{
    // Consumes one dot, plain or escaped, and moves i past it; i stays put when there is none.
    auto dot_at = [&](size_t& i) {
        if (i < s.size() && s[i] == '.') {
            i += 1;
            return true;
        }
        if (i + 2 < s.size() && s[i] == '%' && s[i + 1] == '2' && (s[i + 2] | 0x20) == 'e') {
            i += 3;
            return true;
        }
        return false;
    };
    // The shortest form is ".." and the longest "%2e%2e", six bytes; a mix such as ".%2E" has
    // four.
    if (s.size() < 2 || s.size() > 6)
        return false;
    size_t i = 0;
    return dot_at(i) && dot_at(i) && i == s.size();
}

// Shared by all threads. Relaxed order is enough because only the uniqueness of each number
// matters, not its order against other memory.
std::atomic<uint64_t> next_opaque_origin { 1 };

// Must agree with the character test in the Scheme state. If that test let a byte in that this
// table refuses, the run would be empty and the pointer would never advance.
constexpr ByteSet scheme_chars = [] {
    ByteSet set {};
    for (int c = 0; c < 256; ++c)
        set[c] = is_alpha(c) || is_digit(c) || c == '+' || c == '-' || c == '.';
    return set;
}();

// 1: a tab or newline the parser drops; 2: a byte outside ASCII.
constexpr std::array<uint8_t, 256> input_flags = [] {
    // prepare() ORs the flags of all bytes together, so the two values must stay separate bits.
    std::array<uint8_t, 256> flags {};
    flags['\t'] = flags['\n'] = flags['\r'] = 1;
    for (int c = 0x80; c < 256; ++c)
        flags[c] = 2;
    return flags;
}();

// Bytes that end a run the parser can take whole, by state.
constexpr ByteSet path_stops = with(ByteSet {}, "/?#");
// Special schemes treat a backslash as a slash, so their runs must stop there too. The state that
// uses a table has to handle each of its stop bytes before it takes a run.
constexpr ByteSet special_path_stops = with(path_stops, "\\");
constexpr ByteSet authority_stops = with(path_stops, "@");
constexpr ByteSet special_authority_stops = with(authority_stops, "\\");
constexpr ByteSet query_stops = with(ByteSet {}, "#");
constexpr ByteSet host_stops = with(path_stops, ":[]");
constexpr ByteSet special_host_stops = with(host_stops, "\\");

} // namespace

// Works byte by byte, so text outside ASCII gives one escape per byte: "a b&c" becomes "a+b%26c",
// and the two UTF-8 bytes C3 A9 become "%C3%A9".
std::string form_urlencoded_bytes(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size());
    for (unsigned char c : bytes) {
        if (c == ' ')
            out += '+';
        else if (is_alpha(c) || is_digit(c) || c == '*' || c == '-' || c == '.' || c == '_')
            out += char(c);
        else {
            out += '%';
            out += hex_upper[c >> 4];
            out += hex_upper[c & 15];
        }
    }
    return out;
}

// ---- The basic URL parser --------------------------------------------------------------------

class UrlParser {
public:
    // Good for one run() only, which moves the result out. The input text and the base must
    // outlive the parser, since it keeps a view and a pointer.
    UrlParser(std::string_view input, const Url* base) : m_base(base) { prepare(input); }
    std::optional<Url> run();

private:
    enum class State {
        SchemeStart,
        Scheme,
        NoScheme,
        SpecialRelativeOrAuthority,
        PathOrAuthority,
        Relative,
        RelativeSlash,
        SpecialAuthoritySlashes,
        SpecialAuthorityIgnoreSlashes,
        Authority,
        Host,
        Port,
        File,
        FileSlash,
        FileHost,
        PathStart,
        Path,
        OpaquePath,
        Query,
        Fragment,
    };

    void prepare(std::string_view input);
    // Answers -1 past the end, and also while m_p is wrapped to the largest size_t by a step back
    // from 0. The cast keeps bytes from 0x80 up from turning negative and being taken for the end.
    int c() const { return m_p < m_in.size() ? static_cast<unsigned char>(m_in[m_p]) : -1; }
    int at(size_t i) const { return i < m_in.size() ? static_cast<unsigned char>(m_in[i]) : -1; }
    std::string_view from_here() const { return m_p < m_in.size() ? m_in.substr(m_p) : ""; }
    // The end of the run from the pointer that holds none of the stop bytes.
    size_t run_end(const ByteSet& stops) const
    {
        // May equal m_p when a stop byte is under the pointer. Callers have ruled that out, so
        // they take at least one byte and set m_p to end - 1, leaving the loop's own increment to
        // land on end.
        size_t end = m_p;
        while (end < m_in.size() && !stops[static_cast<unsigned char>(m_in[end])])
            ++end;
        return end;
    }
    bool special() const { return m_scheme != Scheme::Other; }
    bool is_slash(int ch) const { return ch == '/' || (special() && ch == '\\'); }
    bool ends_authority(int ch) const
    {
        return ch == -1 || ch == '/' || ch == '?' || ch == '#' || (special() && ch == '\\');
    }
    // Keeps the text and its class in step; special() reads only the class, so the scheme must be
    // set through here before any slash is judged.
    void set_scheme(std::string scheme)
    {
        m_url.m_scheme = std::move(scheme);
        m_scheme = classify_scheme(m_url.m_scheme);
    }
    void copy_authority_from_base()
    {
        m_url.m_username = m_base->m_username;
        m_url.m_password = m_base->m_password;
        m_url.m_host_kind = m_base->m_host_kind;
        m_url.m_host = m_base->m_host;
        m_url.m_port = m_base->m_port;
    }
    // Leaves m_url untouched when the host does not parse. The scheme must already be set, as it
    // decides how parse_host reads the text.
    bool set_host(std::string_view raw)
    {
        auto host = parse_host(raw, !special());
        if (!host)
            return false;
        m_url.m_host_kind = host->kind;
        m_url.m_host = std::move(host->serialized);
        if (m_url.m_host_kind == HostKind::Opaque && m_url.m_host.empty())
            m_url.m_host_kind = HostKind::Empty;
        return true;
    }
    // Each segment of a path that is not opaque is stored with its slash in front, so slashes
    // count segments: "/a/b/" has three, the last one empty.
    size_t path_size() const { return size_t(std::count(m_url.m_path.begin(), m_url.m_path.end(), '/')); }
    std::string_view first_segment() const
    {
        std::string_view path = m_url.m_path;
        if (path.empty())
            return {};
        size_t end = path.find('/', 1);
        return path.substr(1, end == std::string_view::npos ? std::string_view::npos : end - 1);
    }
    // Drops the last segment with its slash: "/a/b" becomes "/a", and "/a" becomes empty. A file
    // path that is just a drive, "/C:", stays whole, so ".." cannot climb out of the drive.
    void shorten_path()
    {
        auto& path = m_url.m_path;
        if (m_scheme == Scheme::File && path_size() == 1 && is_normalized_drive_letter(first_segment()))
            return;
        size_t slash = path.rfind('/');
        if (slash != std::string::npos)
            path.erase(slash);
    }

    // Views either the caller's text or m_storage. In the second case copying or moving the parser
    // would leave the view on the old object's string.
    std::string_view m_in;
    std::string m_storage; // the input, when tabs, newlines or ill-formed UTF-8 had to go
    const Url* m_base;
    Url m_url;
    Scheme m_scheme = Scheme::Other;
    size_t m_p = 0;
};

// Trims control bytes and spaces from both ends, drops tabs and newlines anywhere inside, then
// repairs UTF-8. Only input that needs a change is copied.
void UrlParser::prepare(std::string_view input)
{
    size_t start = 0, end = input.size();
    while (start < end && static_cast<unsigned char>(input[start]) <= 0x20)
        ++start;
    while (end > start && static_cast<unsigned char>(input[end - 1]) <= 0x20)
        --end;
    input = input.substr(start, end - start);
    m_in = input;
    // One look at every byte: most inputs are ASCII without tabs or newlines and stay a view.
    unsigned seen = 0;
    for (char ch : input)
        seen |= input_flags[static_cast<unsigned char>(ch)];
    if (seen & 1) {
        m_storage.reserve(input.size());
        for (char ch : input)
            if (ch != '\t' && ch != '\n' && ch != '\r')
                m_storage += ch;
        m_in = m_storage;
    }
    // Checked after the tabs and newlines are gone, because removing one can join bytes into a
    // valid sequence. m_in has to be pointed at m_storage again, since its contents are replaced.
    if ((seen & 2) && !is_valid_utf8(m_in)) {
        m_storage = to_valid_utf8(m_in);
        m_in = m_storage;
    }
}

// Each turn gives the byte under m_p, or -1 at the end, to the current state. A state that decides
// without consuming the byte steps m_p back, so the loop's increment shows the same byte to the
// next state. Stepping back from 0 wraps and the increment brings it back to 0, which is well
// defined for size_t.
std::optional<Url> UrlParser::run()
{
    State state = State::SchemeStart;
    std::string buffer;
    bool at_sign_seen = false, inside_brackets = false, password_token_seen = false;
    const Url* base = m_base;

    for (;; ++m_p) {
        const int ch = c();
        switch (state) {
        case State::SchemeStart:
            if (ch != -1 && is_alpha(ch)) {
                buffer += lower(ch);
                state = State::Scheme;
            } else {
                state = State::NoScheme;
                --m_p;
            }
            break;

        case State::Scheme:
            if (ch != -1 && (is_alpha(ch) || is_digit(ch) || ch == '+' || ch == '-' || ch == '.')) {
                size_t end = m_p;
                while (end < m_in.size() && scheme_chars[static_cast<unsigned char>(m_in[end])])
                    buffer += lower(m_in[end++]);
                m_p = end - 1;
            } else if (ch == ':') {
                set_scheme(std::move(buffer));
                buffer.clear();
                if (m_scheme == Scheme::File) {
                    state = State::File;
                } else if (special() && base && base->m_scheme == m_url.m_scheme) {
                    // "https:page" against an https base is a relative address; without a base of
                    // the same scheme the same text names the host "page".
                    state = State::SpecialRelativeOrAuthority;
                } else if (special()) {
                    state = State::SpecialAuthoritySlashes;
                } else if (at(m_p + 1) == '/') {
                    state = State::PathOrAuthority;
                    ++m_p;
                } else {
                    m_url.m_opaque_path = true;
                    state = State::OpaquePath;
                }
            } else {
                // What looked like a scheme had no colon, as in "page.html", so the whole input is
                // read again as relative. The wrapped pointer becomes 0 on the loop's increment.
                buffer.clear();
                state = State::NoScheme;
                m_p = size_t(-1);
            }
            break;

        case State::NoScheme:
            // Relative text needs a base. A base with an opaque path, such as "mailto:x", has no
            // segments to resolve against and takes only a fragment.
            if (!base || (base->m_opaque_path && ch != '#'))
                return std::nullopt;
            if (base->m_opaque_path && ch == '#') {
                set_scheme(base->m_scheme);
                m_url.m_path = base->m_path;
                m_url.m_opaque_path = true;
                m_url.m_query = base->m_query;
                m_url.m_fragment = std::string();
                state = State::Fragment;
            } else if (base->m_scheme != "file") {
                state = State::Relative;
                --m_p;
            } else {
                state = State::File;
                --m_p;
            }
            break;

        case State::SpecialRelativeOrAuthority:
            if (ch == '/' && at(m_p + 1) == '/') {
                state = State::SpecialAuthorityIgnoreSlashes;
                ++m_p;
            } else {
                state = State::Relative;
                --m_p;
            }
            break;

        case State::PathOrAuthority:
            if (ch == '/') {
                state = State::Authority;
            } else {
                state = State::Path;
                --m_p;
            }
            break;

        case State::Relative:
            // Set before the slash test, which depends on whether the scheme is special.
            set_scheme(base->m_scheme);
            if (is_slash(ch)) {
                state = State::RelativeSlash;
            } else {
                copy_authority_from_base();
                m_url.m_path = base->m_path;
                m_url.m_query = base->m_query;
                if (ch == '?') {
                    m_url.m_query = std::string();
                    state = State::Query;
                } else if (ch == '#') {
                    m_url.m_fragment = std::string();
                    state = State::Fragment;
                } else if (ch != -1) {
                    // The base's query goes and its last path segment is replaced: "d" against
                    // "/a/b?q" gives "/a/d". Empty input skips this and keeps path and query, but
                    // not the base's fragment.
                    m_url.m_query.reset();
                    shorten_path();
                    state = State::Path;
                    --m_p;
                }
            }
            break;

        // A second slash means the address brings its own host, as in "//h/x". With one slash the
        // base's host, port and credentials stay, and the path starts from empty.
        case State::RelativeSlash:
            if (special() && (ch == '/' || ch == '\\')) {
                state = State::SpecialAuthorityIgnoreSlashes;
            } else if (ch == '/') {
                state = State::Authority;
            } else {
                copy_authority_from_base();
                state = State::Path;
                --m_p;
            }
            break;

        case State::SpecialAuthoritySlashes:
            state = State::SpecialAuthorityIgnoreSlashes;
            if (ch == '/' && at(m_p + 1) == '/')
                ++m_p;
            else
                --m_p;
            break;

        case State::SpecialAuthorityIgnoreSlashes:
            if (ch != '/' && ch != '\\') {
                state = State::Authority;
                --m_p;
            }
            break;

        case State::Authority:
            if (ch == '@') {
                // Only the last "@" ends the credentials. Each earlier one is put back as "%40" in
                // front of the piece that follows it, so "a@b@h" gives the user name "a%40b" and
                // the host "h".
                if (at_sign_seen)
                    buffer.insert(0, "%40");
                at_sign_seen = true;
                for (unsigned char b : buffer) {
                    // Only the first colon separates name and password. The flag outlives this
                    // piece, so in "u:p@q@h" the later piece still joins the password.
                    if (b == ':' && !password_token_seen) {
                        password_token_seen = true;
                        continue;
                    }
                    percent_encode_into(password_token_seen ? m_url.m_password : m_url.m_username, b, userinfo_set);
                }
                buffer.clear();
            } else if (ends_authority(ch)) {
                if (at_sign_seen && buffer.empty())
                    return std::nullopt;
                m_p -= buffer.size() + 1;
                buffer.clear();
                state = State::Host;
            } else {
                const size_t end = run_end(special() ? special_authority_stops : authority_stops);
                buffer.append(m_in.substr(m_p, end - m_p));
                m_p = end - 1;
            }
            break;

        case State::Host:
            // Colons inside brackets belong to an IPv6 address such as "[::1]"; only one outside
            // them starts the port.
            if (ch == ':' && !inside_brackets) {
                if (buffer.empty() || !set_host(buffer))
                    return std::nullopt;
                buffer.clear();
                state = State::Port;
            } else if (ends_authority(ch)) {
                --m_p;
                if (special() && buffer.empty())
                    return std::nullopt;
                if (buffer.empty()) {
                    m_url.m_host_kind = HostKind::Empty;
                    m_url.m_host.clear();
                } else if (!set_host(buffer)) {
                    return std::nullopt;
                }
                buffer.clear();
                state = State::PathStart;
            } else if (ch == '[' || ch == ']' || ch == ':') {
                if (ch != ':')
                    inside_brackets = ch == '[';
                buffer += char(ch);
            } else {
                const size_t end = run_end(special() ? special_host_stops : host_stops);
                buffer.append(m_in.substr(m_p, end - m_p));
                m_p = end - 1;
            }
            break;

        case State::Port:
            if (ch != -1 && is_digit(ch)) {
                buffer += char(ch);
            } else if (ends_authority(ch)) {
                if (!buffer.empty()) {
                    uint32_t port = 0;
                    for (char d : buffer) {
                        port = port * 10 + uint32_t(d - '0');
                        // Checked at every digit, so the value is at most 655359 before it is
                        // refused and cannot overflow, however long the digits run. Leading zeros
                        // do no harm.
                        if (port > 65535)
                            return std::nullopt;
                    }
                    m_url.m_port = int32_t(port) == default_port(m_scheme) ? -1 : int32_t(port);
                    buffer.clear();
                }
                state = State::PathStart;
                --m_p;
            } else {
                return std::nullopt;
            }
            break;

        case State::File:
            set_scheme("file");
            m_url.m_host_kind = HostKind::Empty;
            m_url.m_host.clear();
            if (ch == '/' || ch == '\\') {
                state = State::FileSlash;
            } else if (base && base->m_scheme == "file") {
                m_url.m_host_kind = base->m_host_kind;
                m_url.m_host = base->m_host;
                m_url.m_path = base->m_path;
                m_url.m_query = base->m_query;
                if (ch == '?') {
                    m_url.m_query = std::string();
                    state = State::Query;
                } else if (ch == '#') {
                    m_url.m_fragment = std::string();
                    state = State::Fragment;
                } else if (ch != -1) {
                    m_url.m_query.reset();
                    // Text with a drive letter of its own replaces the base's whole path instead
                    // of its last segment.
                    if (!starts_with_drive_letter(from_here()))
                        shorten_path();
                    else
                        m_url.m_path.clear();
                    state = State::Path;
                    --m_p;
                }
            } else {
                state = State::Path;
                --m_p;
            }
            break;

        case State::FileSlash:
            if (ch == '/' || ch == '\\') {
                state = State::FileHost;
            } else {
                if (base && base->m_scheme == "file") {
                    m_url.m_host_kind = base->m_host_kind;
                    m_url.m_host = base->m_host;
                    if (!starts_with_drive_letter(from_here())) {
                        std::string_view base_path = base->m_path;
                        size_t end = base_path.find('/', 1);
                        std::string_view first = base_path.empty()
                            ? std::string_view()
                            : base_path.substr(1, end == std::string_view::npos ? std::string_view::npos : end - 1);
                        if (!base->m_opaque_path && !base_path.empty() && is_normalized_drive_letter(first)) {
                            m_url.m_path += '/';
                            m_url.m_path += first;
                        }
                    }
                }
                state = State::Path;
                --m_p;
            }
            break;

        case State::FileHost:
            if (ch == -1 || ch == '/' || ch == '\\' || ch == '?' || ch == '#') {
                --m_p;
                if (is_drive_letter(buffer)) {
                    // The drive letter quirk: the buffer becomes the first path segment.
                    state = State::Path;
                } else if (buffer.empty()) {
                    m_url.m_host_kind = HostKind::Empty;
                    m_url.m_host.clear();
                    state = State::PathStart;
                } else {
                    if (!set_host(buffer))
                        return std::nullopt;
                    if (m_url.m_host == "localhost") {
                        m_url.m_host_kind = HostKind::Empty;
                        m_url.m_host.clear();
                    }
                    buffer.clear();
                    state = State::PathStart;
                }
            } else {
                buffer += char(ch);
            }
            break;

        case State::PathStart:
            if (special()) {
                state = State::Path;
                if (ch != '/' && ch != '\\')
                    --m_p;
            } else if (ch == '?') {
                m_url.m_query = std::string();
                state = State::Query;
            } else if (ch == '#') {
                m_url.m_fragment = std::string();
                state = State::Fragment;
            } else if (ch != -1) {
                state = State::Path;
                if (ch != '/')
                    --m_p;
            }
            break;

        case State::Path:
            // A segment is stored when its end is seen. A dot segment adds nothing before a slash,
            // as the next segment brings its own; at the path's end it leaves a slash, so
            // "/a/b/.." becomes "/a/" and "/a/b/../c" becomes "/a/c".
            if (ch == -1 || is_slash(ch) || ch == '?' || ch == '#') {
                const bool slash = is_slash(ch);
                if (is_double_dot(buffer)) {
                    shorten_path();
                    if (!slash)
                        m_url.m_path += '/';
                } else if (is_single_dot(buffer)) {
                    if (!slash)
                        m_url.m_path += '/';
                } else {
                    if (m_scheme == Scheme::File && m_url.m_path.empty() && is_drive_letter(buffer))
                        buffer[1] = ':';
                    m_url.m_path += '/';
                    m_url.m_path += buffer;
                }
                buffer.clear();
                if (ch == '?') {
                    m_url.m_query = std::string();
                    state = State::Query;
                } else if (ch == '#') {
                    m_url.m_fragment = std::string();
                    state = State::Fragment;
                }
            } else {
                const size_t end = run_end(special() ? special_path_stops : path_stops);
                percent_encode_into(buffer, m_in.substr(m_p, end - m_p), path_set);
                m_p = end - 1;
            }
            break;

        case State::OpaquePath:
            if (ch == '?') {
                m_url.m_query = std::string();
                state = State::Query;
            } else if (ch == '#') {
                m_url.m_fragment = std::string();
                state = State::Fragment;
            } else if (ch == ' ') {
                // Only the space right before a query or fragment is escaped. Left plain, it would
                // end the text once that part is cut off, and be trimmed on the next parse.
                int next = at(m_p + 1);
                m_url.m_path += (next == '?' || next == '#') ? "%20" : " ";
            } else if (ch != -1) {
                percent_encode_into(m_url.m_path, static_cast<unsigned char>(ch), c0_control_set);
            }
            break;

        case State::Query:
            // Always UTF-8, so the query is escaped as it is read.
            if (ch == '#') {
                m_url.m_fragment = std::string();
                state = State::Fragment;
            } else if (ch != -1) {
                // m_query already holds a string here, because each state that moves to Query sets
                // it first; Fragment relies on the same rule.
                const size_t end = run_end(query_stops);
                percent_encode_into(*m_url.m_query, m_in.substr(m_p, end - m_p),
                                    special() ? special_query_set : query_set);
                m_p = end - 1;
            }
            break;

        case State::Fragment:
            if (ch != -1) {
                // Nothing ends a fragment but the end of the input, so the rest, further "#"
                // included, is taken at once.
                percent_encode_into(*m_url.m_fragment, m_in.substr(m_p), fragment_set);
                m_p = m_in.size() - 1;
            }
            break;
        }

        // A state that stepped back at the end is not caught here, so the next state still gets to
        // see the -1 and finish its work.
        if (m_p == m_in.size())
            break;
    }
    return std::move(m_url);
}

// ---- Url -------------------------------------------------------------------------------------

std::optional<Url> Url::parse(std::string_view input, const Url* base)
{
    return UrlParser(input, base).run();
}

// A base that does not parse fails the call, even when the input is absolute and would not need
// one.
std::optional<Url> Url::parse(std::string_view input, std::string_view base)
{
    auto parsed_base = parse(base);
    if (!parsed_base)
        return std::nullopt;
    return parse(input, &*parsed_base);
}

bool Url::is_special() const
{
    return classify_scheme(m_scheme) != Scheme::Other;
}

std::optional<uint16_t> Url::port_number() const
{
    if (m_port < 0)
        return std::nullopt;
    return uint16_t(m_port);
}

std::string Url::serialize(ExcludeFragment exclude_fragment) const
{
    std::string out;
    // The 16 covers the separators and port, at most 13 bytes: ":", "//", ":", "@", ":65535", "?"
    // and "#".
    out.reserve(m_scheme.size() + m_username.size() + m_password.size() + m_host.size() + m_path.size()
                + (m_query ? m_query->size() : 0) + (m_fragment ? m_fragment->size() : 0) + 16);
    out += m_scheme;
    out += ':';
    if (has_host()) {
        out += "//";
        if (has_credentials()) {
            out += m_username;
            if (!m_password.empty()) {
                out += ':';
                out += m_password;
            }
            out += '@';
        }
        out += m_host;
        if (m_port >= 0) {
            out += ':';
            out += std::to_string(m_port);
        }
    } else if (!m_opaque_path && m_path.size() > 1 && m_path[0] == '/' && m_path[1] == '/') {
        // Without "/." the empty first segment would read back as a host.
        out += "/.";
    }
    out += m_path;
    if (m_query) {
        out += '?';
        out += *m_query;
    }
    if (exclude_fragment == ExcludeFragment::No && m_fragment) {
        out += '#';
        out += *m_fragment;
    }
    return out;
}

std::string Url::host() const
{
    if (m_port < 0)
        return m_host;
    return m_host + ":" + std::to_string(m_port);
}

std::string Url::port() const
{
    return m_port < 0 ? std::string() : std::to_string(m_port);
}

// An empty query gives the empty string, as if there were none, though serialize still writes its
// "?". hash() treats an empty fragment the same way.
std::string Url::search() const
{
    return (m_query && !m_query->empty()) ? "?" + *m_query : std::string();
}

std::string Url::hash() const
{
    return (m_fragment && !m_fragment->empty()) ? "#" + *m_fragment : std::string();
}

// The views point into m_path and last only as long as this Url stays alive and unchanged. Empty
// segments are kept: "/a//b/" gives "a", "", "b" and "". An opaque path has no segments.
std::vector<std::string_view> Url::path_segments() const
{
    std::vector<std::string_view> segments;
    if (m_opaque_path)
        return segments;
    std::string_view path = m_path;
    while (!path.empty()) {
        path.remove_prefix(1);
        size_t slash = path.find('/');
        segments.push_back(path.substr(0, slash));
        if (slash == std::string_view::npos)
            break;
        path.remove_prefix(slash);
    }
    return segments;
}

// Each call on a file address, or on another address without a usable origin, makes a new opaque
// origin, so two calls on the same Url compare unequal. Keep the answer if it is to be compared
// later.
Origin Url::origin() const
{
    switch (classify_scheme(m_scheme)) {
    case Scheme::Http:
    case Scheme::Https:
    case Scheme::Ws:
    case Scheme::Wss:
    case Scheme::Ftp:
        return Origin::tuple(m_scheme, m_host, port_number());
    case Scheme::File:
        return Origin::opaque();
    case Scheme::Other:
        break;
    }
    if (m_scheme == "blob") {
        // A blob address carries its creator's address in its path.
        auto inner = parse(m_path);
        if (inner && (inner->m_scheme == "http" || inner->m_scheme == "https"))
            return inner->origin();
    }
    return Origin::opaque();
}

// ---- Origin ----------------------------------------------------------------------------------

Origin Origin::opaque()
{
    Origin origin;
    origin.m_opaque_id = next_opaque_origin.fetch_add(1, std::memory_order_relaxed);
    return origin;
}

Origin Origin::tuple(std::string scheme, std::string host, std::optional<uint16_t> port)
{
    Origin origin;
    origin.m_scheme = std::move(scheme);
    origin.m_host = std::move(host);
    origin.m_port = port;
    return origin;
}

std::string Origin::serialize() const
{
    if (is_opaque())
        return "null";
    std::string out = m_scheme + "://" + m_host;
    if (m_port) {
        out += ':';
        out += std::to_string(*m_port);
    }
    return out;
}

bool Origin::operator==(const Origin& other) const
{
    // An opaque origin equals only one carrying the same number. Without this branch two opaque
    // origins would match on their unset scheme, host and port.
    if (is_opaque() || other.is_opaque())
        return m_opaque_id == other.m_opaque_id;
    return m_scheme == other.m_scheme && m_host == other.m_host && m_port == other.m_port;
}

} // namespace zuvo
