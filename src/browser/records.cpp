/*
 * Reads the interface's records from JSON and writes them back as objects. Each reader builds a
 * RecordFields with its key list, checks the shape, then fetches and converts the fields one by
 * one; TRY returns the first error to the caller. The order of the key list is also the order of
 * the values in the array form, so reordering it changes which arrays are accepted.
 */
#include "browser/records.h"

#include <array>
#include <string_view>

namespace zuvo {

namespace {

// The fields of a record, read from an object by key or from an array by position.
template<std::size_t N>
class RecordFields {
public:
    // Keeps a reference to the value, which must outlive this object.
    RecordFields(const Json& value, std::string_view type_name, std::array<std::string_view, N> keys)
        : m_value(value),
          m_type(type_name),
          m_keys(keys)
    {
    }

    // Must succeed before field is called. For an array it checks the exact length: 3 values for
    // an anchor give "invalid length 3, expected struct SecurityPopoverAnchor with 4 elements". An
    // object passes here whatever its keys, as field finds the missing ones.
    Status shape() const
    {
        if (m_value.is_object())
            return {};
        if (m_value.is_array()) {
            if (m_value.size() != N)
                return Error { "invalid length " + std::to_string(m_value.size()) + ", expected " + m_type + " with "
                               + std::to_string(N) + " elements" };
            return {};
        }
        return json_type_error(m_value, m_type);
    }

    Result<const Json*> field(std::size_t index) const
    {
        // No bounds check here: shape has made sure that the array has N values, and index must be
        // below N.
        if (m_value.is_array())
            return &m_value[index];
        auto it = m_value.find(std::string(m_keys[index]));
        if (it == m_value.end())
            return Error { "missing field `" + std::string(m_keys[index]) + "`" };
        // Points into the caller's JSON, so nothing is copied until a json_ reader converts it.
        return &*it;
    }

private:
    const Json& m_value;
    std::string m_type;
    std::array<std::string_view, N> m_keys;
};

} // namespace

Result<SecurityPopoverAnchor> read_security_popover_anchor(const Json& value)
{
    RecordFields<4> fields(value, "struct SecurityPopoverAnchor", { "x", "y", "width", "height" });
    TRY(fields.shape());
    SecurityPopoverAnchor anchor;
    // The inner TRY stops on a missing field, the outer one on a value that json_f64 refuses.
    // Fields are read in order, so the first bad one decides the error.
    anchor.x = TRY(json_f64(*TRY(fields.field(0))));
    anchor.y = TRY(json_f64(*TRY(fields.field(1))));
    anchor.width = TRY(json_f64(*TRY(fields.field(2))));
    anchor.height = TRY(json_f64(*TRY(fields.field(3))));
    return anchor;
}

Result<PageSecurityInfo> read_page_security_info(const Json& value)
{
    RecordFields<6> fields(value, "struct PageSecurityInfo",
                           { "origin", "secureHttps", "location", "camera", "microphone", "playingAudio" });
    TRY(fields.shape());
    PageSecurityInfo info;
    // The numbers are positions in the key list above; a field added in the middle shifts those
    // after it.
    info.origin = TRY(json_string(*TRY(fields.field(0))));
    info.secure_https = TRY(json_bool(*TRY(fields.field(1))));
    info.location = TRY(json_string(*TRY(fields.field(2))));
    info.camera = TRY(json_string(*TRY(fields.field(3))));
    info.microphone = TRY(json_string(*TRY(fields.field(4))));
    info.playing_audio = TRY(json_bool(*TRY(fields.field(5))));
    return info;
}

Result<AddressSuggestionRow> read_address_suggestion_row(const Json& value)
{
    RecordFields<3> fields(value, "struct AddressSuggestionRow", { "url", "title", "source" });
    TRY(fields.shape());
    AddressSuggestionRow row;
    row.url = TRY(json_string(*TRY(fields.field(0))));
    row.title = TRY(json_string(*TRY(fields.field(1))));
    row.source = TRY(json_string(*TRY(fields.field(2))));
    return row;
}

// The keys here must match the reader's list, or the written object would not read back.
Json to_json(const SecurityPopoverAnchor& anchor)
{
    Json out = Json::object();
    out["x"] = anchor.x;
    out["y"] = anchor.y;
    out["width"] = anchor.width;
    out["height"] = anchor.height;
    return out;
}

Json to_json(const PageSecurityInfo& info)
{
    Json out = Json::object();
    out["origin"] = info.origin;
    out["secureHttps"] = info.secure_https;
    out["location"] = info.location;
    out["camera"] = info.camera;
    out["microphone"] = info.microphone;
    out["playingAudio"] = info.playing_audio;
    return out;
}

// The order differs from the reader's url, title, source. That does not matter for reading back,
// because objects are read by key.
Json to_json(const AddressSuggestionRow& row)
{
    Json out = Json::object();
    out["source"] = row.source;
    out["title"] = row.title;
    out["url"] = row.url;
    return out;
}

} // namespace zuvo
