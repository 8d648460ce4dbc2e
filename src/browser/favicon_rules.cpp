/*
 * Decides whether a page's icon may be copied and turns accepted icons into one stored form. An
 * icon address that holds its own image is decoded directly; another address must pass the origin
 * check before a fetch, and the answer's type and body are then judged separately. Both ways end
 * in the same re-encoding, so the stored type is PNG whatever the source was.
 */
#include "browser/favicon_rules.h"

#include "browser/icon_image.h"
#include "browser/url.h"

namespace zuvo {

const std::string_view FAVICON_SCRIPT = R"JS((() => {
  const link = document.querySelector('link[rel~="icon" i], link[rel~="shortcut" i]');
  if (link && link.href) return link.href;
  if (/^https?:$/.test(location.protocol)) return new URL("/favicon.ico", location.href).href;
  return "";
})())JS";

std::optional<FaviconCopy> data_url_copy(std::string_view icon_url)
{
    // "data:image/" is 11 characters long. The limit counts the address text, not the smaller
    // decoded image.
    if (icon_url.size() < 11 || icon_url.size() > kFaviconByteLimit || !icon_url.starts_with("data:image/"))
        return std::nullopt;
    auto copy = icon_copy_of_data_url(icon_url);
    if (!copy)
        return std::nullopt;
    return FaviconCopy { "image/png", std::move(*copy) };
}

bool may_fetch_icon(std::string_view page_url, std::string_view icon_url)
{
    auto page = Url::parse(page_url);
    auto icon = Url::parse(icon_url);
    if (!page || !icon)
        return false;
    if (icon->scheme() != "http" && icon->scheme() != "https")
        return false;
    // The scheme is part of an origin, so an https page's icon at an http address is refused even
    // on the same host.
    return icon->origin() == page->origin();
}

std::optional<std::string> icon_mime_type(std::string_view content_type)
{
    for (char c : content_type) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte != '\t' && (byte < 0x20 || byte > 0x7e))
            return std::nullopt;
    }
    // " image/png ; charset=x" is cut to " image/png " and trimmed to "image/png". Without a ";"
    // the whole value is kept.
    auto type = content_type.substr(0, content_type.find(';'));
    const auto first = type.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return std::nullopt;
    type = type.substr(first, type.find_last_not_of(" \t") - first + 1);
    if (type.size() < 6 || !type.starts_with("image/"))
        return std::nullopt;
    return std::string(type);
}

std::optional<FaviconCopy> fetched_copy(const std::optional<std::string>& mime_type, std::string_view body)
{
    // The type only has to be present; its value is not compared with the bytes, which the decoder
    // judges below.
    if (!mime_type || body.empty() || body.size() > kFaviconByteLimit)
        return std::nullopt;
    auto copy = icon_copy(body);
    if (!copy)
        return std::nullopt;
    return FaviconCopy { "image/png", std::move(*copy) };
}

} // namespace zuvo
