#include "platform/platform.h"

#include "core/json.h"

#include <cstdio>
#include <simdjson.h>

namespace zuvo::platform {

std::string interface_url(const std::string& path)
{
    std::string url = kInterfaceOrigin;
    if (path.empty() || path.front() != '/')
        url += '/';
    return url + path;
}

std::optional<CallText> read_call(std::string_view message)
{
    // Read with simdjson at any size: Ctrl+Tab's call carries the window's tab order (tens of KB
    // at a thousand tabs), which the strict reader took a fifth of a millisecond over at every
    // press; a bookmark save carries the whole tree (tens of MB). The reader keeps its buffers
    // for calls of ordinary size only, so a large call's megabytes go with it.
    constexpr std::size_t kKeptBuffers = std::size_t(64) << 10;
    thread_local simdjson::dom::parser kept;
    auto parsed = parse_large_json(message, kDefaultMaxJsonDepth, message.size() <= kKeptBuffers ? &kept : nullptr);
    if (!parsed.ok() || !parsed->is_array() || parsed->size() != 2 || !(*parsed)[0].is_string()
        || !(*parsed)[1].is_string())
        return std::nullopt;
    return CallText { std::move((*parsed)[0].get_ref<std::string&>()),
                      std::move((*parsed)[1].get_ref<std::string&>()) };
}

bool is_interface_url(const std::string& url)
{
    // The scheme alone decides: any host under it is served from the asset table.
    std::string prefix = std::string(kInterfaceScheme) + ":";
    if (url.size() < prefix.size())
        return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        char c = url[i];
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
        if (c != prefix[i])
            return false;
    }
    return true;
}

Reply::Reply(std::string command, Deliver deliver) : m_command(std::move(command)), m_deliver(std::move(deliver)) { }

Reply::~Reply()
{
    if (!m_done.load())
        settle(false, "Command " + m_command + " was dropped without an answer");
}

void Reply::resolve(std::string json)
{
    settle(true, std::move(json));
}
void Reply::reject(std::string error)
{
    settle(false, std::move(error));
}
bool Reply::settled() const
{
    return m_done.load();
}

bool Reply::settle(bool ok, std::string text)
{
    if (m_done.exchange(true))
        return false;
    if (m_deliver) {
        auto deliver = std::move(m_deliver);
        m_deliver = nullptr;
        deliver(ok, std::move(text));
    }
    return true;
}

MenuItem MenuItem::action(std::string id, std::string text, std::string accelerator)
{
    MenuItem item;
    item.kind = Kind::Action;
    item.id = std::move(id);
    item.text = std::move(text);
    item.accelerator = std::move(accelerator);
    return item;
}

MenuItem MenuItem::check(std::string id, std::string text, bool checked)
{
    MenuItem item;
    item.kind = Kind::Check;
    item.id = std::move(id);
    item.text = std::move(text);
    item.checked = checked;
    return item;
}

MenuItem MenuItem::separator()
{
    MenuItem item;
    item.kind = Kind::Separator;
    return item;
}

MenuItem MenuItem::submenu(std::string id, std::string text, std::vector<MenuItem> children)
{
    MenuItem item;
    item.kind = Kind::Submenu;
    item.id = std::move(id);
    item.text = std::move(text);
    item.children = std::move(children);
    return item;
}

MenuItem MenuItem::standard_item(StandardItem which)
{
    MenuItem item;
    item.kind = Kind::Standard;
    item.standard = which;
    return item;
}

} // namespace zuvo::platform
