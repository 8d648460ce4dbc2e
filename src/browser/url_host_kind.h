#pragma once
// What kind of host an address has: shared by the address type and its host parser, which
// must not include each other.

#include <cstdint>

namespace zuvo {

enum class HostKind : uint8_t { None, Empty, Domain, Ipv4, Ipv6, Opaque };

} // namespace zuvo
