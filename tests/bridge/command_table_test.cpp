// The files written from the command table, as the interface and the access rules read them,
// against the table itself.

#include "commands/binding.h"
#include "commands/command_list.h"
#include "core/files.h"
#include "support/checkout_paths.h"

#include <gtest/gtest.h>

using namespace zuvo::bridge;

TEST(CommandTable, TheInterfacesCommandListIsWrittenFromTheTable)
{
    const auto path = std::string(ZUVO_SOURCE_DIR) + "/ui/src/bridge/commands.json";
    auto checked_in = zuvo::read_file(path);
    // The text is dereferenced below, so a file that cannot be read has to end the test here.
    ASSERT_TRUE(checked_in.ok()) << checked_in.message();
    // The comparison sits inside EXPECT_TRUE, so a mismatch prints the instructions below and not
    // the two whole texts.
    EXPECT_TRUE(*checked_in == command_list_text())
        << path << " differs from the command table in src/command_table.cpp; rewrite it with\n"
        << "  cmake --build build --target update_command_list\n"
        << "and commit it with the table.";

    // The header of command names comes from the same table and is compared byte for byte too, so
    // even a difference in white space fails.
    const auto names_path = std::string(ZUVO_SOURCE_DIR) + "/config/command_names.h";
    auto names = zuvo::read_file(names_path);
    ASSERT_TRUE(names.ok()) << names.message();
    EXPECT_TRUE(*names == command_names_header_text())
        << names_path << " differs from the command table in src/command_table.cpp; rewrite it with\n"
        << "  cmake --build build --target update_command_list\n"
        << "and commit it with the table.";

    // One entry per command, with every argument as the binding reads it.
    auto list = zuvo::parse_json(*checked_in);
    ASSERT_TRUE(list.ok()) << list.message();
    const auto& commands = (*list)["commands"];
    // Equal counts are required before the entry at index 3 is read.
    ASSERT_EQ(commands.size(), command_table().size());
    // One entry is pinned in full, with the order of its keys and arguments. Inserting a command
    // ahead of it in the table moves it and fails this check.
    EXPECT_EQ(commands[3].dump(),
              R"({"name":"open_in_external_browser","args":[)"
              R"({"key":"tabId","type":"text","optional":true},)"
              R"({"key":"browserId","type":"text","optional":false},)"
              R"({"key":"url","type":"text","optional":true}],"runs":"pool","result":"null"})");
}
