// How the interface's calls are read before any rule or command sees them: the name and the
// arguments' text exactly as sent, and nothing for a message of any other shape.
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>

using namespace zuvo::platform;

namespace {

struct Case {
    const char* name;
    std::string message;
    std::optional<std::pair<std::string, std::string>> call;
};

std::string nested(int depth)
{
    return "[\"a\"," + std::string(std::size_t(depth), '[') + std::string(std::size_t(depth), ']') + "]";
}

TEST(ReadCall, TakesTheNameAndTheArgumentsTextAndRefusesAnyOtherShape)
{
    const std::string ids_args = [] {
        std::string text = R"({"backwards":false,"orderedTabIds":[)";
        for (int i = 1; i <= 1000; ++i)
            text += (i > 1 ? ",\"tab-" : "\"tab-") + std::to_string(i) + "\"";
        return text + "]}";
    }();
    std::string escaped_ids;
    for (char c : ids_args)
        escaped_ids += c == '"' ? std::string("\\\"") : std::string(1, c);

    const Case cases[] = {
        { "plain", R"(["get_browser_state","{}"])", std::pair { "get_browser_state", "{}" } },
        { "white space around", " [ \"navigate\" , \"{\\\"url\\\":\\\"a b\\\"}\" ]\n",
          std::pair { "navigate", R"({"url":"a b"})" } },
        { "escapes and text past the BMP", R"(["probe_echo","{\"text\":\"\\\\ \\t \u00e9 \ud83d\ude00\"}"])",
          std::pair { "probe_echo", "{\"text\":\"\\\\ \\t \xC3\xA9 \xF0\x9F\x98\x80\"}" } },
        { "a byte-order mark first", "\xEF\xBB\xBF[\"a\",\"{}\"]", std::pair { "a", "{}" } },
        { "a thousand tab ids", "[\"cycle_tab\",\"" + escaped_ids + "\"]", std::pair { "cycle_tab", ids_args } },
        { "empty", "", std::nullopt },
        { "an object", R"({"command":"a","args":"{}"})", std::nullopt },
        { "one element", R"(["a"])", std::nullopt },
        { "three elements", R"(["a","{}","x"])", std::nullopt },
        { "arguments not text", R"(["a",{}])", std::nullopt },
        { "name not text", R"([1,"{}"])", std::nullopt },
        { "text after the call", R"(["a","{}"] ["b","{}"])", std::nullopt },
        { "unclosed", R"(["a","{}")", std::nullopt },
        { "ill-formed UTF-8", "[\"a\",\"\xC3(\"]", std::nullopt },
        { "nested past the limit", nested(200), std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto call = read_call(c.message);
        ASSERT_EQ(call.has_value(), c.call.has_value());
        if (call) {
            EXPECT_EQ(call->command, c.call->first);
            EXPECT_EQ(call->args_json, c.call->second);
        }
    }
}

// Calls of every size follow one another on the main thread: a small call after a large one
// (whose buffers the reader does not keep) and after a refused one reads as it was sent.
TEST(ReadCall, ACallReadsTheSameWhateverCameBefore)
{
    const std::string large_args = "{\"text\":\"" + std::string(std::size_t(3) << 20, 'x') + "\"}";
    const std::string large = "[\"save\",\"{\\\"text\\\":\\\"" + std::string(std::size_t(3) << 20, 'x') + "\\\"}\"]";
    const std::string small = R"(["select_tab","{\"tabId\":\"tab-2\"}"])";
    for (int round = 0; round < 2; ++round) {
        auto big = read_call(large);
        ASSERT_TRUE(big.has_value());
        EXPECT_EQ(big->args_json, large_args);
        EXPECT_FALSE(read_call(R"(["select_tab","{\"tabId\":)").has_value());
        auto next = read_call(small);
        ASSERT_TRUE(next.has_value());
        EXPECT_EQ(next->command, "select_tab");
        EXPECT_EQ(next->args_json, R"({"tabId":"tab-2"})");
    }
}

} // namespace
