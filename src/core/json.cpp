/*
 * Turns JSON text into Json values, writes them back as text, and reads single values out with
 * strict types. There are two ways in: parse_json feeds nlohmann's parser events to StrictBuilder,
 * while parse_large_json lets simdjson parse and then copies its document through from_simdjson.
 * Both refuse equal keys in an object and nesting beyond the caller's limit with the same
 * sentences, so a change to one belongs in the other. The json_* readers convert no kinds except
 * numbers to double, and build their errors through json_type_error and json_value_error.
 */
#include "core/json.h"

#include "core/utf8.h"

#include <algorithm>
#include <limits>
#include <simdjson.h>
#include <string>
#include <unordered_set>
#include <vector>

namespace zuvo {

namespace {

// Deeper nesting than this is refused, so that printing or destroying a parsed
// value can never run out of stack.
constexpr std::size_t kMaxDepth = 128;

// Builds the value itself instead of using nlohmann's DOM parser, which silently
// keeps one of two equal keys.
class StrictBuilder : public nlohmann::json_sax<Json> {
public:
    explicit StrictBuilder(std::size_t max_depth) : m_max_depth(max_depth) { }

    Json root;
    // Set by a handler before it returns false, which stops the parse; parse_json reads it
    // afterwards.
    std::string error;

    bool null() override { return put(Json(nullptr)); }
    bool boolean(bool v) override { return put(Json(v)); }
    bool number_integer(number_integer_t v) override { return put(Json(v)); }
    bool number_unsigned(number_unsigned_t v) override { return put(Json(v)); }
    bool number_float(number_float_t v, const string_t&) override { return put(Json(v)); }
    bool string(string_t& v) override { return put(Json(std::move(v))); }
    // The interface demands this handler, though JSON text has no binary values.
    bool binary(binary_t&) override
    {
        error = "binary values are not JSON";
        return false;
    }

    bool start_object(std::size_t) override { return open(Json::object()); }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(Json::array()); }
    bool end_array() override { return close(); }

    bool key(string_t& k) override
    {
        Frame& frame = m_stack.back();
        // The set gets its own copy of the key, as the original is moved into pending_key just
        // below, to wait for the value that place() will store under it.
        if (!frame.keys.insert(k).second) {
            error = "duplicate key \"" + k + "\" in an object";
            return false;
        }
        frame.pending_key = std::move(k);
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override
    {
        error = clean_message(e.what());
        return false;
    }

private:
    struct Frame {
        // Points into the parent container's storage. This stays valid because nothing is added to
        // a parent while its child is open: a sibling, which could reallocate the storage, arrives
        // only after close() has popped this frame.
        Json* value;
        std::unordered_set<std::string> keys;
        std::string pending_key;
    };

    static std::string clean_message(std::string message)
    {
        // "[json.exception.parse_error.101] parse error at line 1, column 2: ..." -> from "parse error".
        if (auto bracket = message.find("] "); message.starts_with("[json.exception") && bracket != std::string::npos)
            message.erase(0, bracket + 2);
        return message;
    }

    // Places a value in the innermost open container (or as the root) and returns where it lives.
    Json* place(Json&& v)
    {
        if (m_stack.empty()) {
            root = std::move(v);
            return &root;
        }
        Frame& frame = m_stack.back();
        if (frame.value->is_array()) {
            frame.value->push_back(std::move(v));
            return &frame.value->back();
        }
        // ordered_json appends, so the pointer is to the new last member.
        auto [it, inserted]
            = frame.value->get_ref<Json::object_t&>().emplace(std::move(frame.pending_key), std::move(v));
        return &it->second;
    }

    bool put(Json&& v)
    {
        place(std::move(v));
        return true;
    }

    bool open(Json&& container)
    {
        // The stack size is the number of containers already open. With a limit of 2, "[[1]]"
        // passes, as it opens at sizes 0 and 1, and a third "[" is refused at size 2. A limit of 0
        // leaves only scalars.
        if (m_stack.size() >= m_max_depth) {
            error = "recursion limit exceeded";
            return false;
        }
        // The empty container is placed in its parent first and filled there, so closing it needs
        // no further move.
        Json* where = place(std::move(container));
        m_stack.push_back(Frame { where, {}, {} });
        return true;
    }

    bool close()
    {
        m_stack.pop_back();
        return true;
    }

    std::size_t m_max_depth;
    std::vector<Frame> m_stack;
};

// Words a value for error messages: 300 becomes "integer `300`". Containers are named by kind
// only, so a message does not grow with their contents.
std::string describe(const Json& value)
{
    switch (value.type()) {
    case Json::value_t::null:
        return "null";
    case Json::value_t::boolean:
        return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
        return "integer `" + value.dump() + "`";
    case Json::value_t::number_float:
        return "floating point `" + value.dump() + "`";
    case Json::value_t::string:
        // The replace handler matters here: by default dump() throws on ill-formed UTF-8, and an
        // error message must not fail over the value it describes.
        return "string " + value.dump(-1, ' ', false, Json::error_handler_t::replace);
    case Json::value_t::array:
        return "sequence";
    case Json::value_t::object:
        return "map";
    default:
        return "unsupported value";
    }
}

// simdjson's parsed document as a Json value, refused as StrictBuilder refuses: equal keys
// in one object, nesting past `depth_left` containers.
Result<Json> from_simdjson(simdjson::dom::element element, std::size_t depth_left)
{
    using Type = simdjson::dom::element_type;
    switch (element.type()) {
    case Type::ARRAY: {
        if (depth_left == 0)
            return Error { "recursion limit exceeded" };
        Json array = Json::array();
        // value_unsafe() skips the type check, which the surrounding case has already made; the
        // same holds for the other cases.
        simdjson::dom::array items = element.get_array().value_unsafe();
        auto& values = array.get_ref<Json::array_t&>();
        values.reserve(items.size());
        for (simdjson::dom::element item : items)
            values.push_back(TRY(from_simdjson(item, depth_left - 1)));
        return array;
    }
    case Type::OBJECT: {
        if (depth_left == 0)
            return Error { "recursion limit exceeded" };
        Json object = Json::object();
        simdjson::dom::object fields = element.get_object().value_unsafe();
        for (simdjson::dom::key_value_pair field : fields) {
            // The key goes in with a null placeholder, so a duplicate is refused before its value
            // is converted. The iterator stays good until the value is assigned, because the
            // recursive call builds a separate Json and adds nothing to this object.
            auto [it, inserted] = object.get_ref<Json::object_t&>().emplace(std::string(field.key), nullptr);
            if (!inserted)
                return Error { "duplicate key \"" + std::string(field.key) + "\" in an object" };
            it->second = TRY(from_simdjson(field.value, depth_left - 1));
        }
        return object;
    }
    case Type::STRING:
        // Copied, because simdjson's string lies in the parser's buffers, which a later parse with
        // the same parser overwrites.
        return Json(std::string(element.get_string().value_unsafe()));
    case Type::INT64: {
        // nlohmann reads a non-negative integer as unsigned: the typed reads see the same.
        std::int64_t value = element.get_int64().value_unsafe();
        return value >= 0 ? Json(std::uint64_t(value)) : Json(value);
    }
    case Type::UINT64:
        return Json(element.get_uint64().value_unsafe());
    case Type::DOUBLE:
        return Json(element.get_double().value_unsafe());
    case Type::BOOL:
        return Json(element.get_bool().value_unsafe());
    case Type::NULL_VALUE:
        return Json(nullptr);
    }
    return Error { "unsupported JSON value" };
}

} // namespace

// A lent parser keeps its buffers from call to call, which saves allocations over many texts. It
// must not be in use elsewhere during the call, and a document it parsed earlier becomes invalid.
// The returned value holds copies and does not depend on the parser.
Result<Json> parse_large_json(std::string_view text, std::size_t max_depth, simdjson::dom::parser* lent)
{
    // nlohmann's reader skips a byte-order mark; simdjson's does not.
    if (text.starts_with("\xEF\xBB\xBF"))
        text.remove_prefix(3);
    simdjson::dom::parser own;
    simdjson::dom::parser& parser = lent ? *lent : own;
    // One level more than the limit, so that the limit's own sentence is the one given; a
    // parser's buffers are made anew only to grow.
    if (auto error = parser.allocate(std::max(parser.capacity(), text.size()), max_depth + 1))
        return Error { simdjson::error_message(error) };
    simdjson::dom::element root;
    // By default parse() copies the text into a padded buffer when needed, so the caller's text
    // needs no spare bytes after its end.
    if (auto error = parser.parse(text.data(), text.size()).get(root))
        return Error { error == simdjson::DEPTH_ERROR ? "recursion limit exceeded" : simdjson::error_message(error) };
    return from_simdjson(root, max_depth);
}

// For a value of the wrong kind: the string "x" where a boolean is wanted gives "invalid type:
// string "x", expected a boolean".
Error json_type_error(const Json& value, std::string_view expected)
{
    return Error { "invalid type: " + describe(value) + ", expected " + std::string(expected) };
}

// For a value of the right kind but outside the range: 300 read as a u8 gives "invalid value:
// integer `300`, expected u8".
Error json_value_error(const Json& value, std::string_view expected)
{
    return Error { "invalid value: " + describe(value) + ", expected " + std::string(expected) };
}

Result<Json> parse_json(std::string_view text, std::size_t max_depth)
{
    StrictBuilder builder(max_depth);
    // strict=true: trailing text after the value is an error; white space around it is allowed.
    bool ok = Json::sax_parse(text.begin(), text.end(), &builder, nlohmann::detail::input_format_t::json, true, false);
    if (!ok)
        return Error { builder.error.empty() ? std::string("invalid JSON") : builder.error };
    // Moved out, since returning a member of a local object would otherwise copy the whole tree.
    return std::move(builder.root);
}

std::string to_compact_json(const Json& value)
{
    // An indent of -1 puts everything on one line. Non-ASCII text is written as it is, and
    // ill-formed UTF-8 becomes U+FFFD where dump() would otherwise throw.
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

void append_json_string(std::string& out, std::string_view text)
{
    // Ill-formed UTF-8 is rare: nlohmann's own replacement keeps the two writers equal.
    if (!is_valid_utf8(text)) {
        out += to_compact_json(Json(std::string(text)));
        return;
    }
    static constexpr char kHex[] = "0123456789abcdef";
    out += '"';
    // Start of the run of bytes not yet copied. Runs are appended whole when an escape interrupts
    // them: for a"b, the quote at index 1 flushes "a", sets this to 2 and adds the escape, and the
    // append after the loop adds "b".
    std::size_t plain = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Unsigned, because bytes of multi-byte UTF-8 characters could be negative as plain char
        // and would then pass for control characters below 0x20.
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c != '"' && c != '\\')
            continue;
        out.append(text.substr(plain, i - plain));
        plain = i + 1;
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            out += "\\u00";
            out += kHex[c >> 4];
            out += kHex[c & 0xf];
        }
    }
    out.append(text.substr(plain));
    out += '"';
}

std::string to_pretty_json(const Json& value)
{
    return value.dump(2, ' ', false, Json::error_handler_t::replace);
}

Result<bool> json_bool(const Json& value)
{
    if (!value.is_boolean())
        return json_type_error(value, "a boolean");
    return value.get<bool>();
}

Result<std::string> json_string(const Json& value)
{
    if (!value.is_string())
        return json_type_error(value, "a string");
    return value.get<std::string>();
}

Result<std::int64_t> json_i64(const Json& value)
{
    // Tested first because is_number_integer() is also true for unsigned values, and reading a
    // large one as signed would wrap. 9223372036854775807 is accepted; one more is a value error.
    if (value.is_number_unsigned()) {
        auto v = value.get<std::uint64_t>();
        if (v > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return json_value_error(value, "i64");
        return static_cast<std::int64_t>(v);
    }
    if (value.is_number_integer())
        return value.get<std::int64_t>();
    return json_type_error(value, "i64");
}

Result<std::uint64_t> json_u64(const Json& value)
{
    if (value.is_number_unsigned())
        return value.get<std::uint64_t>();
    if (value.is_number_integer()) {
        // Parsed non-negative integers are stored unsigned; a signed one here is negative.
        auto v = value.get<std::int64_t>();
        if (v < 0)
            return json_value_error(value, "u64");
        // Reached by non-negative values that code built from a signed integer, not by parsed
        // ones.
        return static_cast<std::uint64_t>(v);
    }
    return json_type_error(value, "u64");
}

Result<std::uint64_t> json_unsigned_max(const Json& value, std::uint64_t max, std::string_view type_name)
{
    // True for signed and unsigned integers alike; a float such as 3.0 is refused as the wrong
    // type, even though it is whole.
    if (!value.is_number_integer())
        return json_type_error(value, type_name);
    auto v = json_u64(value);
    // json_u64's own error is dropped and made anew with the caller's type name, so -1 read as a
    // u8 is reported against "u8" and not "u64".
    if (!v || *v > max)
        return json_value_error(value, type_name);
    return *v;
}

Result<std::uint8_t> json_u8(const Json& value)
{
    auto v = TRY(json_unsigned_max(value, std::numeric_limits<std::uint8_t>::max(), "u8"));
    // The range check above makes this narrowing lossless.
    return static_cast<std::uint8_t>(v);
}

Result<std::uint32_t> json_u32(const Json& value)
{
    auto v = TRY(json_unsigned_max(value, std::numeric_limits<std::uint32_t>::max(), "u32"));
    return static_cast<std::uint32_t>(v);
}

Result<double> json_f64(const Json& value)
{
    if (!value.is_number())
        return json_type_error(value, "f64");
    // Integers are accepted too and converted; beyond 2^53 the result may be rounded.
    return value.get<double>();
}

} // namespace zuvo
