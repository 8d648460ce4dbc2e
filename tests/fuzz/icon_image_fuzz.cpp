// Icon bytes from pages and files: any input gives no copy or a copy within the bounds,
// which is its own copy.
#include "browser/icon_image.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    auto copy = zuvo::icon_copy(bytes);
    if (!copy)
        return 0;
    if (copy->size() > zuvo::kIconCopyLimit || zuvo::icon_copy_of_data_url(*copy) != copy)
        std::abort();
    return 0;
}
