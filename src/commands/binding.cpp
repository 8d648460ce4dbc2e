#include "commands/binding.h"

#include "browser/database.h"
#include "services/availability.h"

namespace zuvo::bridge {

Payload Payload::from_text(std::string_view text)
{
    // Deep enough for any bookmark tree the core hands out, which the interface sends back.
    // Arguments past a few KB (Ctrl+Tab's order of every tab, a whole bookmark tree) are read
    // with simdjson, to the same values under the same limits in a fraction of the strict
    // reader's time; the short ones keep the strict reader's wording of a syntax error.
    constexpr std::size_t kLargeArguments = 4096;
    auto parsed = text.size() >= kLargeArguments ? parse_large_json(text, kMaxBookmarkJsonDepth)
                                                 : parse_json(text, kMaxBookmarkJsonDepth);
    if (!parsed.ok())
        return { Kind::Invalid, Json(), parsed.message() };
    return { Kind::Json, std::move(parsed).value(), {} };
}

Error invalid_args(std::string_view command, std::string_view key, std::string_view text)
{
    return Error { "invalid args `" + std::string(key) + "` for command `" + std::string(command)
                   + "`: " + std::string(text) };
}

std::string missing_required_key(std::string_view command, std::string_view key)
{
    return "command " + std::string(command) + " missing required key " + std::string(key);
}

std::string bytes_payload(std::string_view command, std::string_view key)
{
    return "command " + std::string(command) + " expected a value for key " + std::string(key)
        + " but the IPC call used a bytes payload";
}

Later::Later(Settle settle) : m_state(std::make_shared<State>())
{
    m_state->settle = std::move(settle);
}

void Later::settle(Result<Json> outcome) const
{
    Settle settle;
    {
        std::lock_guard guard(m_state->mutex);
        settle = std::move(m_state->settle);
        m_state->settle = nullptr;
    }
    if (settle)
        settle(std::move(outcome));
}

Error not_available(std::string_view command)
{
    return services::not_available(command);
}

} // namespace zuvo::bridge
