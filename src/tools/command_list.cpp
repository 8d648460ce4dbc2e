// Writes the command table as the interface's contract reads it, and the command names the
// access rules grant:
//   zuvo_command_list <commands.json> <command_names.h>
// A file is rewritten only when its text differs.

#include "commands/command_list.h"
#include "core/files.h"

#include <cstdio>

namespace {

int write_if_changed(const char* path, const std::string& text)
{
    auto current = zuvo::read_whole_file(path);
    if (current.error == 0 && current.contents == text)
        return 0;
    if (int error = zuvo::write_whole_file(path, text); error != 0) {
        std::fprintf(stderr, "zuvo_command_list: %s: %s\n", path, zuvo::os_error_sentence(error).message.c_str());
        return 1;
    }
    std::printf("wrote %s\n", path);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: zuvo_command_list <commands.json> <command_names.h>\n");
        return 2;
    }
    if (int failed = write_if_changed(argv[1], zuvo::bridge::command_list_text()); failed != 0)
        return failed;
    return write_if_changed(argv[2], zuvo::bridge::command_names_header_text());
}
