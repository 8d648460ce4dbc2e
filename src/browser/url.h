#pragma once
// Web addresses as the web itself reads them (the WHATWG URL Standard), so what the address
// field, the session and the access checks see is what WebKit loads. Pure code: no I/O.

#include "browser/url_host_kind.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zuvo {

// A tuple origin (scheme, host, port) or an opaque one. Each opaque origin is unique: it equals
// only its own copies, so two addresses with opaque origins are never same-origin.
class Origin {
public:
    static Origin opaque();
    static Origin tuple(std::string scheme, std::string host, std::optional<uint16_t> port);

    bool is_opaque() const { return m_opaque_id != 0; }
    const std::string& scheme() const { return m_scheme; }
    const std::string& host() const { return m_host; }
    std::optional<uint16_t> port() const { return m_port; }

    // "null" for an opaque origin, else scheme://host[:port].
    std::string serialize() const;
    bool operator==(const Origin& other) const;

private:
    Origin() = default;
    uint64_t m_opaque_id = 0;
    std::string m_scheme;
    std::string m_host;
    std::optional<uint16_t> m_port;
};

class Url {
public:
    // The basic URL parser: nullopt on failure.
    static std::optional<Url> parse(std::string_view input, const Url* base = nullptr);
    static std::optional<Url> parse(std::string_view input, std::string_view base);

    enum class ExcludeFragment : bool { No, Yes };
    std::string serialize(ExcludeFragment = ExcludeFragment::No) const;
    std::string href() const { return serialize(); }

    // The URL's components as the web's URL object gives them.
    std::string protocol() const { return m_scheme + ":"; }
    const std::string& username() const { return m_username; }
    const std::string& password() const { return m_password; }
    std::string host() const;
    const std::string& hostname() const { return m_host; }
    std::string port() const;
    const std::string& pathname() const { return m_path; }
    std::string search() const;
    std::string hash() const;
    Origin origin() const;

    const std::string& scheme() const { return m_scheme; }
    bool is_special() const;
    bool has_host() const { return m_host_kind != HostKind::None; }
    HostKind host_kind() const { return m_host_kind; }
    std::optional<uint16_t> port_number() const;
    bool has_credentials() const { return !m_username.empty() || !m_password.empty(); }
    // An opaque path (a URL that cannot be a base, like data: or mailto:) has no segments.
    bool has_opaque_path() const { return m_opaque_path; }
    // Serialized (still percent-encoded) path segments; empty for an opaque path.
    std::vector<std::string_view> path_segments() const;
    const std::optional<std::string>& query() const { return m_query; }
    const std::optional<std::string>& fragment() const { return m_fragment; }

    bool operator==(const Url& other) const { return serialize() == other.serialize(); }

private:
    friend class UrlParser;
    Url() = default;

    std::string m_scheme;
    std::string m_username;
    std::string m_password;
    HostKind m_host_kind = HostKind::None;
    std::string m_host; // serialized host
    int32_t m_port = -1; // -1: none (or the scheme's default)
    // The list of segments kept serialized: "/a/b" is [a, b], "" is [], "/" is [""].
    // With an opaque path this is the opaque path itself.
    std::string m_path;
    bool m_opaque_path = false;
    std::optional<std::string> m_query;
    std::optional<std::string> m_fragment;
};

// The domain to ASCII step (UTS #46 through ICU, with the web's flags); nullopt on failure.
std::optional<std::string> domain_to_ascii(std::string_view domain, bool be_strict = false);

// The application/x-www-form-urlencoded byte serializer: ASCII letters, digits and *-._ kept,
// space as "+", every other byte as %XX (upper-case hex).
std::string form_urlencoded_bytes(std::string_view bytes);

} // namespace zuvo
