#pragma once
// Strict binding of a command's named arguments from the call's JSON object, and the
// record of one command in the table: name, argument keys and types, implicit
// parameters, result shape and where it runs.

#include "command_context.h"
#include "config/labels.h"
#include "core/json.h"
#include "core/result.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace zuvo::bridge {

// The arguments as the call carried them: normally a JSON object; a text that is not
// JSON at all is kept with its parse error; raw bytes have no keys.
struct Payload {
    enum class Kind { Json, Bytes, Invalid };
    Kind kind = Kind::Json;
    Json value = Json::object();
    std::string parse_error;

    static Payload from_text(std::string_view text);
    static Payload bytes() { return { Kind::Bytes, Json(), {} }; }
};

// "invalid args `{key}` for command `{command}`: {text}"
Error invalid_args(std::string_view command, std::string_view key, std::string_view text);
// "command {} missing required key {}"
std::string missing_required_key(std::string_view command, std::string_view key);
// "command {} expected a value for key {} but the IPC call used a bytes payload"
std::string bytes_payload(std::string_view command, std::string_view key);

// Reading one argument value of type T. Specialised for every argument type the table uses.
template<typename T>
struct ArgReader;

template<>
struct ArgReader<std::string> {
    static constexpr std::string_view kType = "text";
    static Result<std::string> read(const Json& v) { return json_string(v); }
};
template<>
struct ArgReader<bool> {
    static constexpr std::string_view kType = "flag";
    static Result<bool> read(const Json& v) { return json_bool(v); }
};
template<>
struct ArgReader<std::uint8_t> {
    static constexpr std::string_view kType = "percentage";
    static Result<std::uint8_t> read(const Json& v) { return json_u8(v); }
};
template<>
struct ArgReader<std::uint64_t> {
    static constexpr std::string_view kType = "index";
    static Result<std::uint64_t> read(const Json& v) { return json_u64(v); }
};
template<>
struct ArgReader<double> {
    static constexpr std::string_view kType = "coordinate";
    static Result<double> read(const Json& v) { return json_f64(v); }
};
template<typename T>
struct ArgReader<std::vector<T>> {
    static constexpr std::string_view kType = "list";
    static Result<std::vector<T>> read(const Json& v)
    {
        if (!v.is_array())
            return json_type_error(v, "a sequence");
        std::vector<T> out;
        out.reserve(v.size());
        for (const auto& item : v)
            out.push_back(TRY(ArgReader<T>::read(item)));
        return out;
    }
};

// A JSON object handed whole to its command, which reads it itself (the bookmark tree).
template<>
struct ArgReader<Json> {
    static constexpr std::string_view kType = "object";
    static Result<Json> read(const Json& v)
    {
        if (!v.is_object())
            return json_type_error(v, "a map");
        return v;
    }
};

template<typename T>
struct IsOptional : std::false_type {
};
template<typename T>
struct IsOptional<std::optional<T>> : std::true_type {
};

// Binds one argument of command `command` under `key`; the error is the whole invalid-args text.
template<typename T>
Result<T> bind_arg(std::string_view command, std::string_view key, const Payload& payload)
{
    if (payload.kind == Payload::Kind::Bytes)
        return invalid_args(command, key, bytes_payload(command, key));
    if (payload.kind == Payload::Kind::Invalid)
        return invalid_args(command, key, payload.parse_error);
    const Json* value = nullptr;
    if (payload.value.is_object()) {
        auto it = payload.value.find(std::string(key));
        if (it != payload.value.end())
            value = &*it;
    }
    if constexpr (IsOptional<T>::value) {
        using Inner = typename T::value_type;
        if (!value || value->is_null())
            return T {};
        auto read = ArgReader<Inner>::read(*value);
        if (!read.ok())
            return invalid_args(command, key, read.message());
        return T { std::move(read).value() };
    } else {
        if (!value)
            return invalid_args(command, key, missing_required_key(command, key));
        auto read = ArgReader<T>::read(*value);
        if (!read.ok())
            return invalid_args(command, key, read.message());
        return std::move(read).value();
    }
}

enum class Runs { Main, Pool };

// Implicit parameters besides the calling web view.
enum Implicit : unsigned { kNoImplicit = 0, kApp = 1, kState = 2, kAppState = 3 };

struct ArgSpec {
    std::string_view key;
    std::string_view type;
    bool optional;
};

// The answer of a command that finishes by continuation: its body returns at once, and
// whatever finishes the work (a page's answer, a time limit) settles this. The first
// settlement counts; a Later dropped unsettled lets its reply answer for it.
class Later {
public:
    using Settle = std::function<void(Result<Json>)>;
    explicit Later(Settle settle);
    void settle(Result<Json> outcome) const;

private:
    struct State {
        std::mutex mutex;
        Settle settle;
    };
    std::shared_ptr<State> m_state;
};

// Who may call a command once the access rules have let the call through: anyone they
// admit, or only the browser's own interface, refused otherwise with the command's own sentence.
struct Callers {
    bool trusted_ui_only = false;
    std::string_view refusal = {};
};

inline constexpr Callers kAdmitted {};
constexpr Callers trusted_ui_only(std::string_view refusal)
{
    return { true, refusal };
}

struct CommandSpec;
// The answer as the reply carries it: compact JSON text.
using Invoke = Result<JsonText> (*)(const CommandSpec&, CommandContext&, const Payload&);
// A failed binding settles `later` at once.
using InvokeLater = void (*)(const CommandSpec&, CommandContext&, const Payload&, Later later);

struct CommandSpec {
    std::string_view name;
    std::vector<ArgSpec> args;
    unsigned implicit;
    std::string_view result;
    Runs runs;
    Invoke invoke; // binds the arguments in order, checks the caller, then runs the body
    // Set instead of `invoke` for a command that answers by continuation; such a command
    // never waits on a thread for a page.
    InvokeLater invoke_later = nullptr;
    Callers callers = kAdmitted;
};

// The one check of a command's caller rule, made once its arguments are bound.
inline Status admit_caller(const CommandSpec& spec, const CommandContext& ctx)
{
    if (spec.callers.trusted_ui_only && !config::is_trusted_ui_label(ctx.label()))
        return Error { std::string(spec.callers.refusal) };
    return {};
}

// One named argument of type T (std::optional<T> for an optional one).
template<typename T>
struct Arg {
    std::string_view key;
    std::string_view type = {};
};

template<typename T>
constexpr ArgSpec arg_spec(const Arg<T>& arg)
{
    if constexpr (IsOptional<T>::value)
        return { arg.key, arg.type.empty() ? ArgReader<typename T::value_type>::kType : arg.type, true };
    else
        return { arg.key, arg.type.empty() ? ArgReader<T>::kType : arg.type, false };
}

// Binds the arguments in order (the first failure ends it), then checks the caller.
template<typename... A, std::size_t... I>
Result<std::tuple<A...>> bind_args(const CommandSpec& spec, const CommandContext& ctx, const Payload& payload,
                                   std::index_sequence<I...>)
{
    std::tuple<std::optional<A>...> bound;
    std::optional<Error> failure;
    (
        [&] {
            if (failure)
                return;
            auto value = bind_arg<A>(spec.name, spec.args[I].key, payload);
            if (value.ok())
                std::get<I>(bound).emplace(std::move(value).value());
            else
                failure = value.error();
        }(),
        ...);
    if (failure)
        return *failure;
    TRY(admit_caller(spec, ctx));
    return std::tuple<A...>(std::move(*std::get<I>(bound))...);
}

template<auto Body, typename... A>
Result<JsonText> invoke_body(const CommandSpec& spec, CommandContext& ctx, const Payload& payload)
{
    auto args = TRY(bind_args<A...>(spec, ctx, payload, std::index_sequence_for<A...> {}));
    const auto run = [&ctx](A&... bound) { return Body(ctx, std::move(bound)...); };
    if constexpr (std::is_same_v<std::invoke_result_t<decltype(Body), CommandContext&, A...>, Result<JsonText>>)
        return std::apply(run, args);
    else
        return JsonText { to_compact_json(TRY(std::apply(run, args))) };
}

template<auto Body, typename... A>
void invoke_later_body(const CommandSpec& spec, CommandContext& ctx, const Payload& payload, Later later)
{
    auto args = bind_args<A...>(spec, ctx, payload, std::index_sequence_for<A...> {});
    if (!args)
        return later.settle(args.error());
    std::apply([&](A&... bound) { Body(ctx, std::move(later), std::move(bound)...); }, args.value());
}

// One line of the command table. The body's signature must be
// Result<Json>(CommandContext&, A...) with A the argument types in order, or return
// Result<JsonText> for an answer it writes as text itself.
template<auto Body, typename... A>
CommandSpec command(std::string_view name, Runs runs, unsigned implicit, std::string_view result, Arg<A>... args)
{
    static_assert(
        std::is_invocable_r_v<Result<Json>, decltype(Body), CommandContext&,
                              A...> || std::is_invocable_r_v<Result<JsonText>, decltype(Body), CommandContext&, A...>,
        "command body does not take these arguments");
    return CommandSpec { name, { arg_spec(args)... }, implicit, result, runs, &invoke_body<Body, A...> };
}
template<auto Body, typename... A>
CommandSpec command(std::string_view name, Callers callers, Runs runs, unsigned implicit, std::string_view result,
                    Arg<A>... args)
{
    auto spec = command<Body, A...>(name, runs, implicit, result, args...);
    spec.callers = callers;
    return spec;
}

// A command that answers by continuation. The body's signature must be
// void(const CommandContext&, Later, A...); it keeps a copy of the context for later.
template<auto Body, typename... A>
CommandSpec command_later(std::string_view name, Runs runs, unsigned implicit, std::string_view result, Arg<A>... args)
{
    static_assert(std::is_invocable_r_v<void, decltype(Body), const CommandContext&, Later, A...>,
                  "command body does not take these arguments");
    return CommandSpec { name, { arg_spec(args)... }, implicit, result, runs, nullptr, &invoke_later_body<Body, A...> };
}
template<auto Body, typename... A>
CommandSpec command_later(std::string_view name, Callers callers, Runs runs, unsigned implicit, std::string_view result,
                          Arg<A>... args)
{
    auto spec = command_later<Body, A...>(name, runs, implicit, result, args...);
    spec.callers = callers;
    return spec;
}

// The 56 commands, in the dispatcher's order.
std::span<const CommandSpec> command_table();

// The answer of a command whose owner has not filled it in yet.
Error not_available(std::string_view command);

} // namespace zuvo::bridge
