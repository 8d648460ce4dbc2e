// The starter rule list compiled at build time, in real WebKit under Xvfb: a fresh store finds
// it without compiling it, and a stored file the engine refuses leaves the list to be compiled.

#include "browser/filtering.h"
#include "browser/siphash.h"
#include "platform/gtk/gtk_platform.h"
#include "platform/registry.h"
#include "support/page_views.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

using namespace zuvo;
using namespace zuvo::platform;
namespace fs = std::filesystem;

namespace {

constexpr auto kLimit = std::chrono::seconds(60);

Status ask(const std::function<void(std::function<void(Status)>)>& question)
{
    auto answer = std::make_shared<std::optional<Status>>();
    question([answer](Status status) { *answer = std::move(status); });
    if (!run_loop_until([&] { return answer->has_value(); }, kLimit))
        return Error { "no answer" };
    return **answer;
}

TEST(PrebuiltRuleList, AFreshStoreFindsTheStarterListAndARefusedFileIsCompiledOver)
{
    setenv("GSETTINGS_BACKEND", "memory", 0);
    char pattern[] = "/tmp/zuvo-prebuilt-XXXXXX";
    const fs::path root = mkdtemp(pattern);
    const auto starter = starter_rule_list();
    // The list a first start's settings name.
    ASSERT_TRUE(FilterSettings::starter().ok());
    EXPECT_EQ(starter.identifier, rule_list_identifier(FilterSettings::starter()->compiled_rules));
    EXPECT_FALSE(starter.stored.empty());
    {
        auto created = zuvo::testing::create_bare_platform(
            root, { starter, PrebuiltRuleList { "velk-filter-refused", "not a compiled list" } });
        ASSERT_TRUE(created.ok()) << created.message();
        auto& app = *created.value();
        const fs::path store = root / "data" / "content-rule-lists";

        auto found = ask([&](auto done) { app.lookup_rule_list(starter.identifier, std::move(done)); });
        EXPECT_TRUE(found.ok()) << found.message();
        EXPECT_TRUE(fs::exists(store / ("ContentRuleList-" + starter.identifier)));
        // A list it has no copy of is not invented.
        EXPECT_FALSE(ask([&](auto done) { app.lookup_rule_list("velk-filter-absent", std::move(done)); }).ok());
        EXPECT_FALSE(fs::exists(store / "ContentRuleList-velk-filter-absent"));

        // A copy the engine refuses (another engine version's) fails the look-up; the compile that
        // follows replaces it, and later look-ups find the compiled list.
        EXPECT_FALSE(ask([&](auto done) { app.lookup_rule_list("velk-filter-refused", std::move(done)); }).ok());
        const std::string rules = FilterSettings::starter()->compiled_rules;
        auto compiled = ask([&](auto done) { app.compile_rule_list("velk-filter-refused", rules, std::move(done)); });
        ASSERT_TRUE(compiled.ok()) << compiled.message();
        auto again = ask([&](auto done) { app.lookup_rule_list("velk-filter-refused", std::move(done)); });
        EXPECT_TRUE(again.ok()) << again.message();
    }
    fs::remove_all(root);
}

} // namespace
