// The calls and answers the interface's fake core is held to, run here against the core
// itself through its dispatcher: one case a fresh world, the window "main" with the tabs the
// file names.

#include "bridge.h"
#include "core/files.h"
#include "support/checkout_paths.h"
#include "tab_fixture.h"

#include <gtest/gtest.h>

#include <chrono>

using namespace zuvo;
using zuvo::testing::TabsWorld;

namespace {

const std::string kCasesPath = std::string(ZUVO_SOURCE_DIR) + "/ui/src/test/core-cases.json";

// A file that cannot be read or parsed becomes an empty object, because this also runs while gtest
// lists the cases, when no test is there to fail. The test IsReadAndHoldsCases reports the cause.
Json load_cases()
{
    auto text = read_file(kCasesPath);
    if (!text.ok())
        return Json::object();
    auto parsed = parse_json(*text);
    return parsed.ok() ? *parsed : Json::object();
}

const Json& cases_file()
{
    // Read on first use and kept, so the indices and the cases they point to come from the same
    // text.
    static const Json file = load_cases();
    return file;
}

std::vector<std::size_t> case_indices()
{
    std::vector<std::size_t> out;
    const auto& file = cases_file();
    // The empty object from a failed load has no "cases" and so gives no indices.
    if (file.contains("cases"))
        for (std::size_t i = 0; i < file["cases"].size(); ++i)
            out.push_back(i);
    return out;
}

// The parameter is an index into the file's "cases", and SetUp builds the file's tabs anew for
// each one.
class CoreCases : public TabsWorld, public ::testing::WithParamInterface<std::size_t> {
protected:
    void SetUp() override
    {
        TabsWorld::SetUp();
        dispatcher = std::make_unique<bridge::Dispatcher>(*app, state);
        dispatcher->install();
        for (const auto& tab : cases_file()["tabs"])
            add_tab(tab["id"].get<std::string>(), "main", tab["active"].get<bool>(), false,
                    tab["url"].get<std::string>());
    }

    std::unique_ptr<bridge::Dispatcher> dispatcher;
};

TEST(CoreCasesFile, IsReadAndHoldsCases)
{
    ASSERT_TRUE(read_file(kCasesPath).ok()) << kCasesPath;
    ASSERT_TRUE(parse_json(*read_file(kCasesPath)).ok()) << kCasesPath;
    // Guards against a file that parses but has lost its cases: at least eleven must be there.
    EXPECT_GT(case_indices().size(), 10u);
}

TEST_P(CoreCases, AnswersAsTheFileSays)
{
    const auto& c = cases_file()["cases"][GetParam()];
    const std::string caller = c.value("caller", "main");
    const std::string command = c["command"].get<std::string>();
    const Json args = c.value("args", Json::object());
    SCOPED_TRACE(caller + " " + command + " " + args.dump());

    auto outcome = app->invoke(caller, command, to_compact_json(args));
    ASSERT_TRUE(app->run_until([&] { return outcome->settled(); }, std::chrono::seconds(30)));
    std::lock_guard lock(outcome->mutex);
    // The error text must match in full, and the return means that an "answer" in the same case
    // would not be looked at.
    if (c.contains("error")) {
        EXPECT_FALSE(*outcome->ok) << outcome->text;
        EXPECT_EQ(outcome->text, c["error"].get<std::string>());
        return;
    }
    ASSERT_TRUE(*outcome->ok) << outcome->text;
    auto answer = parse_json(outcome->text);
    ASSERT_TRUE(answer.ok()) << outcome->text;
    // "answer" must equal the whole answer, while "answerHas" compares only the keys it names: {
    // "a": 1 } accepts { "a": 1, "b": 2 }. A key absent from the answer is read as null, so an
    // expected null accepts it too.
    if (c.contains("answer"))
        EXPECT_EQ(*answer, c["answer"]);
    if (c.contains("answerHas"))
        for (const auto& [key, value] : c["answerHas"].items())
            EXPECT_EQ((*answer).value(key, Json()), value) << key;
}

INSTANTIATE_TEST_SUITE_P(FromTheFile, CoreCases, ::testing::ValuesIn(case_indices()));

} // namespace
