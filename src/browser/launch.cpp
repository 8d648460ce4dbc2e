/*
 * Turns a command line into no request, a request to open one page, or an error sentence. The
 * argc/argv overloads copy their arguments into strings and call the vector overloads.
 * parse_launch_args runs parse_args first and the address rule second, so a mistake in the options
 * is reported before one in the url.
 */
#include "browser/launch.h"

#include "browser/address.h"

namespace zuvo {

void to_json(Json& json, const LaunchRequest& request)
{
    json = Json::object();
    json["url"] = request.url;
    json["private"] = request.is_private;
}

LaunchArgs parse_args(const std::vector<std::string>& args)
{
    std::optional<std::string> url;
    bool is_private = false;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--private") {
            is_private = true;
        } else if (!arg.empty() && arg.front() == '-') {
            // An empty argument is no option: it falls through and counts as the url.
            return Error { "Unknown option: " + arg };
        } else if (url) {
            return Error { kLaunchUsage };
        } else {
            url = arg;
        }
    }
    if (url)
        return std::optional<LaunchRequest>(LaunchRequest { *url, is_private });
    // A bare --private is an error, while a line with no arguments is an empty result.
    if (is_private)
        return Error { kLaunchUsage };
    return std::optional<LaunchRequest>();
}

static std::vector<std::string> argument_list(int argc, char** argv)
{
    std::vector<std::string> args;
    for (int i = 0; i < argc; ++i)
        args.emplace_back(argv[i] ? argv[i] : "");
    return args;
}

LaunchArgs parse_args(int argc, char** argv)
{
    return parse_args(argument_list(argc, argv));
}

LaunchArgs parse_launch_args(const std::vector<std::string>& args)
{
    auto parsed = parse_args(args);
    // Errors and empty results pass through unchanged, so the double dereference below has a
    // request to read.
    if (!parsed || !parsed->has_value())
        return parsed;
    auto request = **parsed;
    auto address = allowed_navigation_url(request.url);
    if (!address)
        return address.error();
    request.url = address->serialize();
    return std::optional<LaunchRequest>(std::move(request));
}

LaunchArgs parse_launch_args(int argc, char** argv)
{
    return parse_launch_args(argument_list(argc, argv));
}

} // namespace zuvo
