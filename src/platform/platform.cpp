#include "platform/platform.h"

#include <cstdio>

namespace zuvo::platform {

std::string interface_url(const std::string& path)
{
    std::string url = kInterfaceOrigin;
    if (path.empty() || path.front() != '/')
        url += '/';
    return url + path;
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
