// Arbitrary bytes into the URL parser (with and without a base) and the address-input rule.
// Every successful parse must serialize to an address that parses again to itself.

#include <cstdio>
#include <cstdlib>
#include <string>

#include "browser/address.h"
#include "browser/url.h"

namespace {

// Each input takes three paths: parsing with and without a base, the navigation rule, and domain
// conversion. Refused input is fine, but accepted output must come back unchanged when processed
// again. A broken property ends here, where the input is printed and the abort lets the fuzzer
// record it.
[[noreturn]] void fail(const char* what, std::string_view input, const std::string& detail)
{
    // The fuzzer's bytes have no terminating zero, so the length is passed along; printing still
    // stops at a zero byte inside them.
    std::fprintf(stderr, "%s\ninput: %.*s\ndetail: %s\n", what, int(input.size()), input.data(), detail.c_str());
    std::abort();
}

void check_round_trip(std::string_view input, const std::optional<zuvo::Url>& url)
{
    if (!url)
        return;
    const std::string href = url->href();
    auto again = zuvo::Url::parse(href);
    if (!again)
        fail("serialization does not parse", input, href);
    if (again->href() != href)
        fail("serialization is not stable", input, href + " -> " + again->href());
    if (again->origin().serialize() != url->origin().serialize())
        fail("origin changed on reparse", input, href);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    // Built on the first input and reused for later ones. The bases differ in kind: credentials
    // with a port, a file path, other schemes with and without a host, and an opaque path.
    static const auto bases = [] {
        std::vector<zuvo::Url> list;
        for (const char* text : { "https://user:pw@example.com:8080/a/b/c?q=1#frag", "file:///C:/dir/file.txt",
                                  "foo://host/a/b", "non-spec:/x/y", "data:text/plain,opaque" })
            list.push_back(*zuvo::Url::parse(text));
        return list;
    }();

    check_round_trip(input, zuvo::Url::parse(input));
    for (const auto& base : bases)
        check_round_trip(input, zuvo::Url::parse(input, &base));

    auto address = zuvo::allowed_navigation_url(input);
    if (address.ok()) {
        check_round_trip(input, *address);
        if ((address->scheme() != "http" && address->scheme() != "https") || !address->has_host()
            || address->has_credentials())
            fail("rule accepted a forbidden address", input, address->href());
        // The accepted address goes through the rule again as text and must be accepted with the
        // same spelling.
        auto again = zuvo::allowed_navigation_url(address->href());
        if (!again.ok() || again->href() != address->href())
            fail("rule is not stable on its own output", input, address->href());
    }

    if (auto ascii = zuvo::domain_to_ascii(input)) {
        auto twice = zuvo::domain_to_ascii(*ascii);
        if (!twice || *twice != *ascii)
            fail("domain to ASCII is not stable", input, *ascii);
    }
    return 0;
}
