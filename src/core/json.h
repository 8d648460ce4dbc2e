#pragma once
// Strict JSON on nlohmann::ordered_json: objects keep the key order they were built
// with, duplicate keys are refused, and typed reads never truncate or wrap.

#include "core/result.h"

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace simdjson::dom {
class parser;
}

namespace zuvo {

using Json = nlohmann::ordered_json;

// Deeper nesting than this is refused unless a reader asks for more, so that printing or
// destroying a parsed value can never run out of stack.
inline constexpr std::size_t kDefaultMaxJsonDepth = 128;

// Parses one JSON text; refuses syntax errors, trailing text, duplicate object keys and
// containers nested deeper than `max_depth` ("recursion limit exceeded").
Result<Json> parse_json(std::string_view text, std::size_t max_depth = kDefaultMaxJsonDepth);

// As parse_json, for texts of megabytes (a stored rule list): simdjson reads them several
// times faster than nlohmann's reader. The same values and limits; a syntax error is worded
// by simdjson. A parser given lends its buffers, megabytes too, and keeps them for its next text.
Result<Json> parse_large_json(std::string_view text, std::size_t max_depth = kDefaultMaxJsonDepth,
                              simdjson::dom::parser* parser = nullptr);

std::string to_compact_json(const Json& value);

// A value already written as to_compact_json writes it: the answer of a command too large to
// build as a Json value first (the whole bookmark tree).
struct JsonText {
    std::string text;
};
// Appends `text` as a JSON string, escaped as to_compact_json escapes it.
void append_json_string(std::string& out, std::string_view text);
// Two-space indentation.
std::string to_pretty_json(const Json& value);

// Typed reads: each refuses a value of another JSON type, a fraction for an integer,
// and an integer outside the target range.
Result<bool> json_bool(const Json& value);
Result<std::string> json_string(const Json& value);
Result<std::int64_t> json_i64(const Json& value);
Result<std::uint64_t> json_u64(const Json& value);
Result<double> json_f64(const Json& value);
Result<std::uint8_t> json_u8(const Json& value);
Result<std::uint32_t> json_u32(const Json& value);

// The mismatch sentences the typed reads use, for readers of other types:
// "invalid type: string \"x\", expected a boolean", "invalid value: integer `300`, expected u8".
Error json_type_error(const Json& value, std::string_view expected);
Error json_value_error(const Json& value, std::string_view expected);

} // namespace zuvo
