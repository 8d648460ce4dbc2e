/*
 * Takes one call from a web view, decides whether and where it may run, and turns the outcome into
 * a resolve or a reject on the call's reply. handle() checks access first, then serves a shell
 * facility in place or looks the command up and passes it to run(), directly or through the worker
 * pool. The argument readers turn JSON for menus and dialogs into plain structs, which
 * serve_shell() converts to platform types. The reply is shared because menu, dialog and late
 * command callbacks may answer after the function that started them has returned.
 */
#include "bridge.h"

#include "config/command_names.h"
#include "core/pools.h"

#include <cstdio>
#include <exception>
#include <filesystem>

namespace zuvo::bridge {

namespace {

// Local content enters the access check without an address; any other origin is judged by its URL.
config::CallOrigin call_origin(const platform::Origin& origin)
{
    if (origin.kind == platform::OriginKind::Local)
        return config::CallOrigin::local_content();
    return config::CallOrigin::remote(origin.url);
}

void settle(platform::Reply& reply, const Result<Json>& outcome)
{
    if (outcome.ok())
        reply.resolve(to_compact_json(outcome.value()));
    else
        reply.reject(outcome.message());
}

// The text goes out as it stands, neither parsed nor written again, so it must already be valid
// JSON. The outcome is taken by value so that a large text can be moved.
void settle(platform::Reply& reply, Result<JsonText> outcome)
{
    if (outcome.ok())
        reply.resolve(std::move(outcome.value().text));
    else
        reply.reject(outcome.message());
}

// One menu entry as read from JSON. popup_menu_item() picks its kind from the fields: a separator
// wins over the rest, a non-empty item list makes a submenu, and what remains is an action.
struct PopupItem {
    std::string id;
    std::string text;
    bool enabled = true; // a menu's header is shown but cannot be chosen
    bool separator = false;
    std::vector<PopupItem> items; // a submenu's own items
};

// A pop-up menu nests this deep at most: a menu and its submenus.
constexpr int kPopupMenuDepth = 3;

struct DialogFilter {
    std::string name;
    std::vector<std::string> extensions;
};

// Only an absent key is an error here. A key holding null is returned as null, and the reader that
// receives it judges the type.
Result<Json> object_field(const Json& value, std::string_view key)
{
    auto it = value.find(std::string(key));
    if (it == value.end())
        return Error { "missing field `" + std::string(key) + "`" };
    return *it;
}

} // namespace

template<>
struct ArgReader<PopupItem> {
    static constexpr std::string_view kType = "menu item";
    static Result<PopupItem> read(const Json& v) { return read_nested(v, 1); }

    // Absent and null both give the fallback. Other values are not converted: 1 or "true" is a
    // type error.
    static Result<bool> flag(const Json& v, const char* key, bool fallback)
    {
        auto it = v.find(key);
        if (it == v.end() || it->is_null())
            return fallback;
        if (!it->is_boolean())
            return json_type_error(*it, "a boolean");
        return it->get<bool>();
    }

    // Reads an entry and, through itself, its children at depth + 1. TRY leaves at the first
    // error, so one bad child refuses the whole menu. A separator needs its id and text like any
    // other entry.
    static Result<PopupItem> read_nested(const Json& v, int depth)
    {
        if (!v.is_object())
            return json_type_error(v, "struct MenuItem");
        PopupItem item;
        item.id = TRY(json_string(TRY(object_field(v, "id"))));
        item.text = TRY(json_string(TRY(object_field(v, "text"))));
        item.enabled = TRY(flag(v, "enabled", true));
        item.separator = TRY(flag(v, "separator", false));
        if (auto items = v.find("items"); items != v.end() && !items->is_null()) {
            if (!items->is_array())
                return json_type_error(*items, "a sequence");
            // Tested before any child is read, which bounds the recursion whatever the input. Top
            // entries have depth 1, so with a limit of 3 an entry at depth 3 may not carry an
            // items array, not even an empty one.
            if (depth >= kPopupMenuDepth)
                return Error { "invalid type: a menu nested deeper than " + std::to_string(kPopupMenuDepth)
                               + " levels, expected menu item" };
            for (const auto& child : *items)
                item.items.push_back(TRY(read_nested(child, depth + 1)));
        }
        return item;
    }
};

template<>
struct ArgReader<DialogFilter> {
    static constexpr std::string_view kType = "file filter";
    static Result<DialogFilter> read(const Json& v)
    {
        if (!v.is_object())
            return json_type_error(v, "struct DialogFilter");
        DialogFilter filter;
        filter.name = TRY(json_string(TRY(object_field(v, "name"))));
        filter.extensions = TRY(ArgReader<std::vector<std::string>>::read(TRY(object_field(v, "extensions"))));
        return filter;
    }
};

namespace {

// Takes the entry by value so that strings and children can be moved through the recursion instead
// of copied.
platform::MenuItem popup_menu_item(PopupItem item)
{
    if (item.separator)
        return platform::MenuItem::separator();
    // An empty list does not make a submenu: such an entry becomes an ordinary action below.
    if (!item.items.empty()) {
        std::vector<platform::MenuItem> children;
        for (auto& child : item.items)
            children.push_back(popup_menu_item(std::move(child)));
        auto entry = platform::MenuItem::submenu(std::move(item.id), std::move(item.text), std::move(children));
        entry.enabled = item.enabled;
        return entry;
    }
    auto entry = platform::MenuItem::action(std::move(item.id), std::move(item.text));
    entry.enabled = item.enabled;
    return entry;
}

} // namespace

std::string command_not_found(std::string_view command)
{
    return "Command " + config::shown_command_name(command) + " not found";
}

// The table is held as a span and the rules as a reference, so both must outlive the dispatcher.
Dispatcher::Dispatcher(platform::Platform& app, BrowserState& state, std::span<const CommandSpec> table,
                       const config::AccessRules& rules)
    : m_app(app),
      m_state(state),
      m_table(table),
      m_rules(rules)
{
}

void Dispatcher::install()
{
    m_app.set_invoke_handler([this](platform::Invocation call) { handle(std::move(call)); });
}

// The first entry with the exact name wins. The pointer leads into the table itself, which is why
// a worker task can keep it after handle() has returned.
const CommandSpec* Dispatcher::find(std::string_view name) const
{
    for (const auto& spec : m_table) {
        if (spec.name == name)
            return &spec;
    }
    return nullptr;
}

void Dispatcher::handle(platform::Invocation call)
{
    // A call without a reply is dropped before anything runs, since nobody could be told the
    // outcome.
    auto reply = std::move(call.reply);
    if (!reply)
        return;
    // Only the labels and the origin are moved out; the command name and the argument text are
    // still needed below.
    Caller caller { std::move(call.caller_label), std::move(call.window_label), std::move(call.origin) };

    // Access first: a misspelled name, an unknown one and a known one that the caller's
    // rule does not list are all refused alike, before any argument is looked at.
    auto allowed = m_rules.check(call.command, caller.window_label, caller.label, call_origin(caller.origin));
    if (!allowed.ok()) {
        reply->reject(allowed.message());
        return;
    }

    // Tested before the table lookup, so a table entry whose name had this prefix would not be
    // reached.
    if (call.command.starts_with(config::kShellCommandPrefix)) {
        serve_shell(caller, call.command, Payload::from_text(call.args_json), std::move(reply));
        return;
    }

    const CommandSpec* spec = find(call.command);
    if (!spec) {
        reply->reject(command_not_found(call.command));
        return;
    }

    if (spec->runs == Runs::Main) {
        run(*spec, std::move(caller), Payload::from_text(call.args_json), std::move(reply));
        return;
    }
    // Asynchronous: parsed, bound and run on a worker (the arguments may hold a whole bookmark
    // tree); a task dropped at shutdown drops its reply, which rejects the call.
    worker_pool().spawn(
        [this, spec, caller = std::move(caller), args = std::move(call.args_json), reply = std::move(reply)]() mutable {
            // The task owns the argument text, so it stays alive while run() uses the payload made
            // from it.
            run(*spec, std::move(caller), Payload::from_text(args), std::move(reply));
        });
}

void Dispatcher::run(const CommandSpec& spec, Caller caller, Payload payload, std::shared_ptr<platform::Reply> reply)
{
    // The context and the payload end with this call. A command that answers later has to keep its
    // own copies of what it needs from them.
    CommandContext ctx { std::move(caller), m_app, m_state };
    try {
        // When a command has this form it is used and invoke is not called. The Later callback
        // holds its own share of the reply, which keeps it alive until the answer comes.
        if (spec.invoke_later) {
            spec.invoke_later(spec, ctx, payload, Later([reply](Result<Json> outcome) { settle(*reply, outcome); }));
            return;
        }
        settle(*reply, spec.invoke(spec, ctx, payload));
    } catch (const std::exception& e) {
        // A command that throws is a programming mistake; its caller still gets one answer.
        std::fprintf(stderr, "Command %.*s failed: %s\n", int(spec.name.size()), spec.name.data(), e.what());
        reply->reject("Command " + std::string(spec.name) + " failed: " + e.what());
    } catch (...) {
        std::fprintf(stderr, "Command %.*s failed\n", int(spec.name.size()), spec.name.data());
        reply->reject("Command " + std::string(spec.name) + " failed");
    }
}

// Each branch binds its arguments one by one and rejects with the first binding error, before the
// platform is asked for anything. A name that passed the access check but matches no branch gets
// the same sentence as an unknown command.
void Dispatcher::serve_shell(const Caller& caller, std::string_view name, const Payload& payload,
                             std::shared_ptr<platform::Reply> reply)
{
    // The event subscriptions themselves live in the web view; admitting them is all.
    if (name == config::kEventListen || name == config::kEventUnlisten) {
        // The reply takes JSON text, so an answer without a value is the word null, not an empty
        // string.
        reply->resolve("null");
        return;
    }

    if (name == config::kWindowSetTitle) {
        auto title = bind_arg<std::string>(name, "title", payload);
        if (!title.ok())
            return reply->reject(title.message());
        auto status = m_app.set_window_title(caller.window_label, title.value());
        return status.ok() ? reply->resolve("null") : reply->reject(status.message());
    }

    if (name == config::kMenuPopup) {
        auto x = bind_arg<double>(name, "x", payload);
        if (!x.ok())
            return reply->reject(x.message());
        auto y = bind_arg<double>(name, "y", payload);
        if (!y.ok())
            return reply->reject(y.message());
        auto items = bind_arg<std::vector<PopupItem>>(name, "items", payload);
        if (!items.ok())
            return reply->reject(items.message());
        auto select_first = bind_arg<std::optional<bool>>(name, "selectFirst", payload);
        if (!select_first.ok())
            return reply->reject(select_first.message());
        std::vector<platform::MenuItem> menu;
        for (auto& item : items.value())
            menu.push_back(popup_menu_item(std::move(item)));
        // An argument left empty counts as false, so the menu opens with nothing selected.
        const auto selection
            = select_first.value().value_or(false) ? platform::PopupSelection::First : platform::PopupSelection::None;
        // The callback settles the reply with the chosen string, or with null when there is none.
        // A failed status is reported separately below, as no choice can then be expected.
        auto status = m_app.popup_menu(caller.window_label, platform::Point { x.value(), y.value() }, selection,
                                       std::move(menu), [reply](std::optional<std::string> chosen) {
                                           reply->resolve(to_compact_json(chosen ? Json(*chosen) : Json()));
                                       });
        if (!status.ok())
            reply->reject(status.message());
        return;
    }

    if (name == config::kDialogOpen || name == config::kDialogSave) {
        auto title = bind_arg<std::optional<std::string>>(name, "title", payload);
        if (!title.ok())
            return reply->reject(title.message());
        auto filters = bind_arg<std::optional<std::vector<DialogFilter>>>(name, "filters", payload);
        if (!filters.ok())
            return reply->reject(filters.message());
        platform::FileDialogOptions options;
        options.title = title.value().value_or("");
        for (auto& filter : filters.value().value_or(std::vector<DialogFilter> {}))
            options.filters.push_back({ std::move(filter.name), std::move(filter.extensions) });
        options.parent_window = caller.window_label;

        // Both dialogs share the title, the filters and the parent window; from here on the save
        // panel takes a proposed path, the open panel its two flags.
        if (name == config::kDialogSave) {
            auto default_path = bind_arg<std::optional<std::string>>(name, "defaultPath", payload);
            if (!default_path.ok())
                return reply->reject(default_path.message());
            // The proposed path is split for the panel: "/tmp/list.html" gives the name
            // "list.html" and the directory "/tmp", while a bare "list.html" leaves the directory
            // unset.
            if (default_path.value()) {
                std::filesystem::path proposed(*default_path.value());
                options.proposed_name = proposed.filename().string();
                if (proposed.has_parent_path())
                    options.directory = proposed.parent_path().string();
            }
            m_app.show_save_panel(std::move(options), [reply](std::optional<std::string> path) {
                reply->resolve(to_compact_json(path ? Json(*path) : Json()));
            });
            return;
        }

        auto multiple = bind_arg<std::optional<bool>>(name, "multiple", payload);
        if (!multiple.ok())
            return reply->reject(multiple.message());
        auto directory = bind_arg<std::optional<bool>>(name, "directory", payload);
        if (!directory.ok())
            return reply->reject(directory.message());
        options.multiple = multiple.value().value_or(false);
        options.pick_directory = directory.value().value_or(false);
        // Copied out first, because options is moved into the call below and the callback still
        // needs the flag.
        bool many = options.multiple;
        m_app.show_open_panel(std::move(options), [reply, many](std::vector<std::string> paths) {
            // The shape of the answer follows the request, not the number of paths: nothing chosen
            // gives null, a single choice gives a string, and with multiple set even one path
            // comes back as an array.
            if (paths.empty())
                return reply->resolve("null");
            if (!many)
                return reply->resolve(to_compact_json(Json(paths.front())));
            reply->resolve(to_compact_json(Json(paths)));
        });
        return;
    }

    reply->reject(command_not_found(name));
}

} // namespace zuvo::bridge
