// Compiles the starter rule list with the WebKitGTK the browser is built against and writes
// the compiled file, as the engine stores it, into a C++ source the browser embeds: on a
// first start the list is then found in the store instead of being compiled while the first
// page waits. An engine of another version refuses the file, and the list is compiled then.
//
//   zuvo_starter_rule_list OUTPUT.cpp WORK_DIR

#include "browser/filtering.h"
#include "browser/siphash.h"

#include <webkit2/webkit2.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

// Shared between main and on_saved through the callback's data pointer. It lives on main's stack,
// so main must not leave before the callback has run.
struct Saved {
    GMainLoop* loop = nullptr;
    std::string error;
    bool done = false;
};

// Runs once the store has finished the save. The finish call gives either a filter or an error,
// and both belong to this function; the filter is dropped at once, since only the file in the
// store is wanted.
void on_saved(GObject* source, GAsyncResult* result, gpointer data)
{
    auto* saved = static_cast<Saved*>(data);
    GError* error = nullptr;
    WebKitUserContentFilter* filter
        = webkit_user_content_filter_store_save_finish(WEBKIT_USER_CONTENT_FILTER_STORE(source), result, &error);
    if (filter)
        webkit_user_content_filter_unref(filter);
    else
        saved->error = error ? error->message : "unknown error";
    // The message was copied into saved->error above, so main can still print it after this.
    if (error)
        g_error_free(error);
    saved->done = true;
    g_main_loop_quit(saved->loop);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s OUTPUT.cpp WORK_DIR\n", argv[0]);
        return 2;
    }
    const std::filesystem::path output = argv[1];
    const std::filesystem::path work = argv[2];
    auto starter = zuvo::FilterSettings::starter();
    if (!starter) {
        std::fprintf(stderr, "the starter list does not compile: %s\n", starter.message().c_str());
        return 1;
    }
    const std::string& rules = starter->compiled_rules;
    // One identifier names the list in the store, the file read back below and the generated
    // source.
    const std::string identifier = zuvo::rule_list_identifier(rules);

    std::error_code ignored;
    // Empties WORK_DIR, so a file from an earlier run cannot pass for this one's. The directory
    // must hold nothing else worth keeping.
    std::filesystem::remove_all(work, ignored);
    std::filesystem::create_directories(work);
    WebKitUserContentFilterStore* store = webkit_user_content_filter_store_new(work.c_str());
    GBytes* source = g_bytes_new(rules.data(), rules.size());
    Saved saved;
    saved.loop = g_main_loop_new(nullptr, FALSE);
    webkit_user_content_filter_store_save(store, identifier.c_str(), source, nullptr, on_saved, &saved);
    // A quit that comes before the loop runs is lost, and the loop would then wait forever; done
    // covers that order.
    if (!saved.done)
        g_main_loop_run(saved.loop);
    g_bytes_unref(source);
    g_object_unref(store);
    g_main_loop_unref(saved.loop);
    if (!saved.error.empty()) {
        std::fprintf(stderr, "WebKit could not compile the starter list: %s\n", saved.error.c_str());
        return 1;
    }

    const std::string file_name = "ContentRuleList-" + identifier;
    std::ifstream in(work / file_name, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The buffer iterators leave the stream's flags alone, so what shows here is a file that did
    // not open.
    if (!in.good() && !in.eof()) {
        std::fprintf(stderr, "could not read %s\n", (work / file_name).c_str());
        return 1;
    }
    if (bytes.empty()) {
        std::fprintf(stderr, "WebKit stored no file named %s\n", file_name.c_str());
        return 1;
    }

    std::string text = "// Written by zuvo_starter_rule_list at build time.\n"
                       "#include \"platform/gtk/gtk_platform.h\"\n"
                       "namespace {\n"
                       "const unsigned char kBytes[] = {";
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i % 24 == 0)
            text += "\n";
        // Without the cast, a byte of 0xFF would come out as -1 where char is signed, which the
        // array's braces refuse; with it the text is "255,".
        text += std::to_string(static_cast<unsigned char>(bytes[i])) + ",";
    }
    // The generated view takes its length from sizeof, because compiled bytes may contain zeros.
    // The identifier goes in unescaped, so it must hold no quote or backslash.
    text += "\n};\n} // namespace\n"
            "namespace zuvo::platform {\n"
            "PrebuiltRuleList starter_rule_list()\n{\n"
            "    return { \""
        + identifier
        + "\", std::string_view(reinterpret_cast<const char*>(kBytes), sizeof kBytes) };\n"
          "}\n} // namespace zuvo::platform\n";
    // Written beside the output and then renamed over it, so a run that stops halfway leaves the
    // earlier output whole.
    const auto temporary = output.string() + ".tmp";
    {
        // The block closes the stream, and so flushes it, before the rename.
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << text;
        if (!out.good()) {
            std::fprintf(stderr, "could not write %s\n", temporary.c_str());
            return 1;
        }
    }
    std::filesystem::rename(temporary, output);
    std::filesystem::remove_all(work, ignored);
    return 0;
}
