// session.json: any text is either refused or read into a session that writes back to text
// reading as the same session; every saved tab passes or fails its check without a crash.
#include "session.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto session = zuvo::parse_session(text);
    if (!session)
        return 0;
    auto again = zuvo::parse_session(zuvo::session_text(*session));
    if (!again)
        std::abort();
    // Zoom values that are not numbers compare unequal to themselves; compare the text.
    if (zuvo::session_text(*again) != zuvo::session_text(*session))
        std::abort();
    for (const auto& tab : session->tabs)
        (void)zuvo::validated_session_tab(tab);
    return 0;
}
