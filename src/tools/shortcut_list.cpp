// Writes the shortcut table as the interface's contract reads it:
//   zuvo_shortcut_list <output.json>
// The file is rewritten only when its text differs.

#include "browser/shortcuts.h"
#include "core/files.h"

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: zuvo_shortcut_list <output.json>\n");
        return 2;
    }
    const std::string text = zuvo::shortcut_list_text();
    auto current = zuvo::read_whole_file(argv[1]);
    if (current.error == 0 && current.contents == text)
        return 0;
    if (int error = zuvo::write_whole_file(argv[1], text); error != 0) {
        std::fprintf(stderr, "zuvo_shortcut_list: %s: %s\n", argv[1], zuvo::os_error_sentence(error).message.c_str());
        return 1;
    }
    std::printf("wrote %s\n", argv[1]);
    return 0;
}
