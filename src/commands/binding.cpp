#include "commands/binding.h"

#include "services/availability.h"

namespace zuvo::bridge {

Payload Payload::from_text(std::string_view text)
{
    auto parsed = parse_json(text);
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

Error not_available(std::string_view command)
{
    return services::not_available(command);
}

} // namespace zuvo::bridge
