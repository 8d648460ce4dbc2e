/*
 * Serves bridge commands whose names start with "plugin:" by turning their JSON arguments into
 * calls on the platform. serve_plugin_command parses the argument text once and picks a handler by
 * exact name; the handler checks every argument before it touches the platform. Handlers resolve
 * the reply themselves but report failures as a returned status, which serve_plugin_command turns
 * into a rejection. A title change is settled before its handler returns, while menus and panels
 * carry the reply into a callback that settles it later.
 */
#include "platform/plugin_commands.h"

#include "core/json.h"

namespace zuvo::platform {

namespace {

std::string bad_args(const Invocation& call, const std::string& key, const std::string& why)
{
    // A popup without `x` gives "invalid args `x` for command `plugin:menu|popup`: " and then the
    // reason.
    return "invalid args `" + key + "` for command `" + call.command + "`: " + why;
}

// Optional text under `key`: absent or null gives "".
Result<std::string> optional_text(const Invocation& call, const Json& args, const char* key)
{
    // The contains test has to come first: `args` is const, so indexing cannot add a missing key.
    if (!args.contains(key) || args[key].is_null())
        return std::string();
    auto text = json_string(args[key]);
    if (!text.ok())
        return Error { bad_args(call, key, text.message()) };
    return text.value();
}

// Absent or null counts as false; a value that is present must pass json_bool, or the whole
// command fails.
Result<bool> optional_flag(const Invocation& call, const Json& args, const char* key)
{
    if (!args.contains(key) || args[key].is_null())
        return false;
    auto flag = json_bool(args[key]);
    if (!flag.ok())
        return Error { bad_args(call, key, flag.message()) };
    return flag.value();
}

// Absent, null and an empty array all give no filters. One malformed entry fails the whole list,
// so a panel is not shown with part of its filters.
Result<std::vector<FileFilter>> filters_of(const Invocation& call, const Json& args)
{
    std::vector<FileFilter> filters;
    if (!args.contains("filters") || args["filters"].is_null())
        return filters;
    if (!args["filters"].is_array())
        return Error { bad_args(call, "filters", "expected an array of filters") };
    for (auto& entry : args["filters"]) {
        // Short-circuit order matters here: the object test guards contains, and each contains
        // guards the indexing after it.
        if (!entry.is_object() || !entry.contains("name") || !entry["name"].is_string()
            || !entry.contains("extensions") || !entry["extensions"].is_array())
            return Error { bad_args(call, "filters", "expected {name, extensions}") };
        FileFilter filter { entry["name"].get<std::string>(), {} };
        for (auto& extension : entry["extensions"]) {
            if (!extension.is_string())
                return Error { bad_args(call, "filters", "extensions must be strings") };
            filter.extensions.push_back(extension.get<std::string>());
        }
        filters.push_back(std::move(filter));
    }
    return filters;
}

Status set_title(Platform& platform, const Invocation& call, const Json& args)
{
    // Only a missing key is caught here. A null title goes on to json_string, unlike in
    // optional_text, where null means absent.
    if (!args.contains("title"))
        return Error { bad_args(call, "title", "command " + call.command + " missing required key title") };
    auto title = json_string(args["title"]);
    if (!title.ok())
        return Error { bad_args(call, "title", title.message()) };
    // TRY leaves on failure, so the resolve below runs only after the title was set and the call
    // is not settled twice.
    TRY(platform.set_window_title(call.window_label, title.value()));
    call.reply->resolve("null");
    return {};
}

Status popup(Platform& platform, const Invocation& call, const Json& args)
{
    Point at;
    // Pairs each key with the coordinate it fills, so both share one set of checks. `x` is tested
    // first and is the one named when both are missing.
    for (auto [key, slot] : { std::pair { "x", &at.x }, std::pair { "y", &at.y } }) {
        if (!args.contains(key))
            return Error { bad_args(call, key, "command " + call.command + " missing required key " + key) };
        auto number = json_f64(args[key]);
        if (!number.ok())
            return Error { bad_args(call, key, number.message()) };
        *slot = number.value();
    }
    // An empty array passes and reaches popup_menu as a menu without items.
    if (!args.contains("items") || !args["items"].is_array())
        return Error { bad_args(call, "items", "expected an array of items") };
    std::vector<MenuItem> items;
    for (auto& entry : args["items"]) {
        if (!entry.is_object() || !entry.contains("text") || !entry["text"].is_string())
            return Error { bad_args(call, "items", "expected {id, text}") };
        auto text = entry["text"].get<std::string>();
        // Only `text` is required; an id that is missing or not a string becomes "".
        std::string id = entry.contains("id") && entry["id"].is_string() ? entry["id"].get<std::string>() : "";
        if (entry.contains("enabled") && !entry["enabled"].is_null() && !entry["enabled"].is_boolean())
            return Error { bad_args(call, "items", "expected enabled to be a boolean") };
        // A separator needs both the text "-" and an empty id: {"text":"-"} is a separator, while
        // {"id":"dash","text":"-"} stays an action.
        auto item = text == "-" && id.empty() ? MenuItem::separator() : MenuItem::action(id, text);
        // Items such as a menu's header are shown but cannot be chosen.
        item.enabled = !(entry.contains("enabled") && entry["enabled"].is_boolean() && !entry["enabled"].get<bool>());
        items.push_back(std::move(item));
    }
    // The callback may run after this function has returned and `call` is gone, so it holds its
    // own copy of the reply handle.
    auto reply = call.reply;
    // Without a chosen id the answer is JSON null; an id such as open is sent as the quoted JSON
    // string "open". An error returned by popup_menu itself goes back as the status and becomes a
    // rejection.
    return platform.popup_menu(call.window_label, at, std::move(items), [reply](std::optional<std::string> id) {
        reply->resolve(id ? to_compact_json(Json(*id)) : "null");
    });
}

Status open_panel(Platform& platform, const Invocation& call, const Json& args)
{
    FileDialogOptions options;
    options.title = TRY(optional_text(call, args, "title"));
    options.filters = TRY(filters_of(call, args));
    options.multiple = TRY(optional_flag(call, args, "multiple"));
    options.pick_directory = TRY(optional_flag(call, args, "directory"));
    options.parent_window = call.window_label;
    // Read out before `options` is moved away below, because the callback needs it to choose the
    // shape of its answer.
    bool multiple = options.multiple;
    auto reply = call.reply;
    // With `multiple` the answer is an array even for one path: choosing /a.txt gives ["/a.txt"],
    // and without the flag just "/a.txt". No paths gives null in both cases.
    platform.show_open_panel(std::move(options), [reply, multiple](std::vector<std::string> paths) {
        if (paths.empty())
            reply->resolve("null");
        else if (multiple)
            reply->resolve(to_compact_json(Json(paths)));
        else
            reply->resolve(to_compact_json(Json(paths.front())));
    });
    // Success only means the panel was asked for; the reply stays open until the callback runs.
    return {};
}

Status save_panel(Platform& platform, const Invocation& call, const Json& args)
{
    FileDialogOptions options;
    options.title = TRY(optional_text(call, args, "title"));
    options.filters = TRY(filters_of(call, args));
    // The `defaultPath` text is handed over whole; it is not split into folder and file name here.
    options.proposed_name = TRY(optional_text(call, args, "defaultPath"));
    options.parent_window = call.window_label;
    auto reply = call.reply;
    platform.show_save_panel(std::move(options), [reply](std::optional<std::string> path) {
        reply->resolve(path ? to_compact_json(Json(*path)) : "null");
    });
    return {};
}

} // namespace

// Tests the prefix alone, so an unknown name such as plugin:foo also passes and is then rejected
// by serve_plugin_command.
bool is_plugin_command(const std::string& name) { return name.starts_with("plugin:"); }

void serve_plugin_command(Platform& platform, Invocation call)
{
    auto parsed = parse_json(call.args_json.empty() ? "{}" : call.args_json);
    // The handlers index by key and so need an object. Text that does not parse, or parses to
    // something else such as [1], is replaced by {}: set_title and popup then report a missing
    // key, while the panels, which require none, open with defaults.
    Json args = parsed.ok() && parsed->is_object() ? parsed.value() : Json::object();
    Status status;
    if (call.command == "plugin:window|set_title")
        status = set_title(platform, call, args);
    else if (call.command == "plugin:menu|popup")
        status = popup(platform, call, args);
    else if (call.command == "plugin:dialog|open")
        status = open_panel(platform, call, args);
    else if (call.command == "plugin:dialog|save")
        status = save_panel(platform, call, args);
    else
        status = Error { "Command " + call.command + " not found" };
    if (!status.ok())
        call.reply->reject(status.message());
}

} // namespace zuvo::platform
