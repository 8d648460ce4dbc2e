// The interface's own pages on the real browser under Xvfb, driven only by real X input
// (XTest pointer moves and key presses): bookmarks imported through the application menu and
// the file dialog, edited and deleted in the sidebar's panel and exported again; a folder and
// a bookmark made by hand, the bookmark's native menu, and a pointer drag into the folder;
// history cleared from the menu after its question; Settings darkening the window and moving
// the tabs, checked on the screen's pixels.

#include "browser/bookmarks_html.h"
#include "e2e_harness.h"
#include "platform/registry.h"
#include "screen_probe.h"
#include "services/database.h"

#include "session.h"
#include "x_input.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <gtk/gtk.h>

using namespace zuvo;
using namespace zuvo::e2e;
using zuvo::platform::run_loop_until;
namespace fs = std::filesystem;

namespace {

zuvo::testing::HttpServer* s_server = nullptr;

// A real export of another program, read where it lies.
const fs::path kSample = fs::weakly_canonical(fs::path(ZUVO_TESTDATA_DIR) / "bookmarks" / "firefox_nested.htm");

std::string describe(Colour colour)
{
    return std::to_string(colour[0]) + "," + std::to_string(colour[1]) + "," + std::to_string(colour[2]);
}

// The first mapped widget of any toplevel window that `match` accepts.
GtkWidget* find_shown(const std::function<bool(GtkWidget*)>& match)
{
    return find_in_shown_windows([&](GtkWidget* widget) { return gtk_widget_get_mapped(widget) && match(widget); });
}

std::string without_mnemonic(const char* label)
{
    std::string text = label ? label : "";
    std::erase(text, '_');
    return text;
}

bool click_widget(GtkWidget* widget)
{
    if (!widget)
        return false;
    GtkAllocation allocation;
    gtk_widget_get_allocation(widget, &allocation);
    int x = 0, y = 0;
    gdk_window_get_origin(gtk_widget_get_window(widget), &x, &y);
    if (!gtk_widget_get_has_window(widget)) {
        x += allocation.x;
        y += allocation.y;
    }
    return move_pointer_to(x + allocation.width / 2, y + allocation.height / 2) && click_pointer(1);
}

// A shown menu item, in the menu bar or an open menu, by its text.
GtkWidget* menu_item(const std::string& label)
{
    return find_shown([&](GtkWidget* widget) {
        return GTK_IS_MENU_ITEM(widget) && without_mnemonic(gtk_menu_item_get_label(GTK_MENU_ITEM(widget))) == label;
    });
}

// The question the interface asks with confirm(), in a window of its own.
GtkWidget* question()
{
    return find_shown([](GtkWidget* widget) { return GTK_IS_MESSAGE_DIALOG(widget); });
}

std::string question_text()
{
    GtkWidget* dialog = question();
    if (!dialog)
        return {};
    gchar* text = nullptr;
    g_object_get(dialog, "text", &text, nullptr);
    std::string out = text ? text : "";
    g_free(text);
    return out;
}

GtkWidget* question_button(const std::string& label)
{
    GtkWidget* dialog = question();
    if (!dialog)
        return nullptr;
    return find_widget(dialog, [&](GtkWidget* widget) {
        return GTK_IS_BUTTON(widget) && gtk_widget_get_mapped(widget)
            && without_mnemonic(gtk_button_get_label(GTK_BUTTON(widget))) == label;
    });
}

// An item of a shown pop-up menu (not of the menu bar), by its text.
GtkWidget* popup_item(const std::string& label)
{
    return find_shown([&](GtkWidget* widget) {
        return GTK_IS_MENU_ITEM(widget) && GTK_IS_MENU(gtk_widget_get_parent(widget))
            && without_mnemonic(gtk_menu_item_get_label(GTK_MENU_ITEM(widget))) == label;
    });
}

GtkWidget* file_dialog()
{
    return find_shown([](GtkWidget* widget) { return GTK_IS_FILE_CHOOSER_DIALOG(widget); });
}

// The tree without ids, to compare trees read from different places.
std::string shape(const std::vector<BookmarkNode>& nodes)
{
    std::string out;
    for (const auto& node : nodes) {
        if (node.is_folder())
            out += "[" + node.title + ":" + shape(node.children) + "]";
        else
            out += "(" + node.title + " " + node.url + ")";
    }
    return out;
}

class BookmarksPagesEndToEnd : public BrowserHarness {
protected:
    static void SetUpTestSuite()
    {
        make_dirs("zuvo-bookmarks-pages-e2e");
        unsetenv("ZUVO_DATABASE_PATH");
        s_server = new zuvo::testing::HttpServer;
        s_server->route("/red",
                        zuvo::testing::HttpResponse { 200,
                                                      "text/html",
                                                      {},
                                                      "<!doctype html><title>Red</title><style>html,body{margin:0;"
                                                      "height:100%;background:#ff0000}</style>" });
        launch_browser({ "zuvo", s_server->url("/red") });
        if (HasFatalFailure())
            return;
        auto shown = [] {
            auto tab = active_tab();
            return tab && tab->url == s_server->url("/red") && !tab->loading && tab->title == "Red";
        };
        ASSERT_TRUE(eventually(shown) || eventually(shown)) << "the page never loaded";
    }

    static void TearDownTestSuite()
    {
        if (s_platform) {
            close_windows(std::chrono::milliseconds(200));
            delete s_app;
            delete s_platform;
        }
        delete s_server;
        (void)zuvo::wait_for_session_writes();
        std::filesystem::remove_all(s_root);
    }

    static std::vector<BookmarkNode> stored_bookmarks()
    {
        auto db = services::database_lock(*s_state);
        if (!db.ok() || !db.value()->has_value())
            return {};
        auto nodes = (*db.value())->load_bookmarks();
        return nodes.ok() ? nodes.value() : std::vector<BookmarkNode> {};
    }

    static std::size_t stored_history()
    {
        auto db = services::database_lock(*s_state);
        if (!db.ok() || !db.value()->has_value())
            return 0;
        auto entries = (*db.value())->history(std::nullopt, 1000);
        return entries.ok() ? entries.value().size() : 0;
    }

    // The centre of the first element matching `selector`, in screen coordinates.
    static std::optional<std::pair<int, int>> centre_of(const std::string& selector)
    {
        auto geometry = s_platform->window_geometry("main");
        auto answer = eval("(() => { const r = document.querySelector(" + js_string(selector)
                           + ")?.getBoundingClientRect(); return r && r.width > 0 ? `${Math.round(r.left + r.width / "
                             "2)},${Math.round(r.top + r.height / 2)}` : ''; })()");
        if (!geometry.ok() || !answer.ok() || answer.value().size() < 3)
            return std::nullopt;
        const auto text = answer.value().substr(1, answer.value().size() - 2);
        const auto comma = text.find(',');
        if (comma == std::string::npos)
            return std::nullopt;
        return std::make_pair(int(geometry->inner_position.x) + std::stoi(text.substr(0, comma)),
                              int(geometry->inner_position.y) + std::stoi(text.substr(comma + 1)));
    }

    static bool point_at(const std::string& selector)
    {
        std::optional<std::pair<int, int>> point;
        if (!eventually([&] { return (point = centre_of(selector)).has_value(); }))
            return false;
        return move_pointer_to(point->first, point->second);
    }

    static bool press_on(const std::string& selector) { return point_at(selector) && click_pointer(1); }

    // Opens a menu of the window's menu bar and chooses one of its items, with the pointer.
    static void choose_from_menu(const std::string& menu, const std::string& item)
    {
        ASSERT_TRUE(click_widget(menu_item(menu))) << "no menu " << menu;
        GtkWidget* entry = nullptr;
        ASSERT_TRUE(eventually([&] { return (entry = menu_item(item)) != nullptr; })) << "no item " << item;
        ASSERT_TRUE(click_widget(entry));
    }

    // Answers the interface's question with the button of that text, clicked with the pointer.
    static void answer_question(const std::string& text, const std::string& button)
    {
        GtkWidget* found = nullptr;
        ASSERT_TRUE(eventually([&] {
            return (found = question_button(button)) != nullptr && gtk_widget_get_allocated_width(found) > 1;
        })) << "no question";
        EXPECT_EQ(question_text(), text);
        run_loop_until([] { return false; }, std::chrono::milliseconds(300));
        ASSERT_TRUE(click_widget(found));
        ASSERT_TRUE(eventually([&] { return question_button(button) == nullptr; }));
    }

    // Types a path into the shown file dialog as a user does, and confirms it with Enter.
    static void type_path_into_file_dialog(const fs::path& path, bool replace_name)
    {
        GtkWidget* dialog = nullptr;
        ASSERT_TRUE(eventually([&] { return (dialog = file_dialog()) != nullptr; })) << "no file dialog";
        // No window manager runs under Xvfb to give a new window the keyboard: do as it would.
        gdk_window_focus(gtk_widget_get_window(dialog), GDK_CURRENT_TIME);
        ASSERT_TRUE(eventually([&] { return gtk_window_is_active(GTK_WINDOW(dialog)); })) << "dialog not focused";
        if (replace_name) {
            ASSERT_TRUE(press_keys({ "Control_L+a" }));
        }
        // A folder at a time: the dialog lists each folder as its name is completed.
        const auto text = path.string();
        for (std::size_t start = 0; start < text.size();) {
            auto end = text.find('/', start);
            end = end == std::string::npos ? text.size() : end + 1;
            ASSERT_TRUE(type_text(text.substr(start, end - start)));
            run_loop_until([] { return false; }, std::chrono::milliseconds(250));
            start = end;
        }
        // The dialog completes a typed path as it goes; let it finish before Enter.
        run_loop_until([] { return false; }, std::chrono::milliseconds(400));
        ASSERT_TRUE(press_keys({ "Return" }));
        ASSERT_TRUE(eventually([] { return file_dialog() == nullptr; })) << "the dialog stayed open";
    }

    static std::string row_selector(const std::string& id) { return "[data-bookmark-id=\"" + id + "\"]"; }
};

TEST_F(BookmarksPagesEndToEnd, ImportsThroughTheMenuAndDialogThenEditsDeletesAndExports)
{
    if (!fs::exists(kSample))
        GTEST_SKIP() << "bookmark sample missing: " << kSample;
    std::ifstream in(kSample, std::ios::binary);
    const auto expected = parse_bookmarks_html(std::string(std::istreambuf_iterator<char>(in), {}));
    ASSERT_FALSE(expected.empty());

    // The panel is behind the sidebar's Bookmarks switch.
    ASSERT_TRUE(press_on(".sidebar-switcher [role=tab]:nth-child(2)"));
    ASSERT_TRUE(
        script_answers("document.querySelector('[role=tree][aria-label=\"Saved bookmarks\"]') !== null", "true"));

    // Import: Bookmarks > Import Bookmarks…, then the path typed into the open dialog.
    ASSERT_NO_FATAL_FAILURE(choose_from_menu("Bookmarks", "Import Bookmarks…"));
    ASSERT_NO_FATAL_FAILURE(type_path_into_file_dialog(kSample, false));
    // The file's tree arrives whole, in a folder of its own.
    auto imported = [] {
        auto nodes = stored_bookmarks();
        return nodes.size() == 1 && nodes[0].is_folder() ? nodes[0] : BookmarkNode {};
    };
    ASSERT_TRUE(eventually([&] { return imported().title == "Imported Bookmarks"; })) << shape(stored_bookmarks());
    EXPECT_EQ(shape(imported().children), shape(expected));
    EXPECT_TRUE(script_answers("document.body.innerText.includes('Bookmarks imported.')", "true"));

    // The panel shows it; a click opens it on the file's top level, in order.
    const auto imported_id = imported().id;
    ASSERT_TRUE(press_on(row_selector(imported_id) + " .bookmark-title"));
    std::string top = "[";
    for (const auto& node : expected)
        top += (top.size() > 1 ? "," : "") + js_string(node.title);
    top += "]";
    EXPECT_TRUE(script_answers("JSON.stringify([...document.querySelectorAll('[role=treeitem][aria-level=\"2\"]')]"
                               ".map((row) => row.getAttribute('aria-label'))) === JSON.stringify("
                                   + top + ")",
                               "true"));

    // Edit the first bookmark's title in its row's form.
    auto nodes = imported().children;
    auto bookmark = std::find_if(nodes.begin(), nodes.end(), [](auto& node) { return !node.is_folder(); });
    ASSERT_NE(bookmark, nodes.end());
    const auto bookmark_id = bookmark->id;
    ASSERT_TRUE(point_at(row_selector(bookmark_id)));
    ASSERT_TRUE(press_on(row_selector(bookmark_id) + " button[aria-label^=\"Edit \"]"));
    ASSERT_TRUE(script_answers("document.activeElement?.getAttribute('aria-label')", "\"Bookmark title\""));
    ASSERT_TRUE(press_keys({ "Control_L+a" }));
    ASSERT_TRUE(type_text("renamed by hand"));
    ASSERT_TRUE(press_keys({ "Return" }));
    auto title_of = [&](const std::string& id) {
        for (const auto& node : imported().children)
            if (node.id == id)
                return node.title;
        return std::string();
    };
    ASSERT_TRUE(eventually([&] { return title_of(bookmark_id) == "renamed by hand"; })) << title_of(bookmark_id);

    // Delete the first folder inside: first the question is refused, then accepted.
    nodes = imported().children;
    auto folder = std::find_if(nodes.begin(), nodes.end(), [](auto& node) { return node.is_folder(); });
    ASSERT_NE(folder, nodes.end());
    const auto folder_id = folder->id;
    const auto question = "Delete \u201c" + folder->title + "\u201d and everything inside it?";
    const auto delete_button = row_selector(folder_id) + " button[aria-label^=\"Delete \"]";
    ASSERT_TRUE(point_at(row_selector(folder_id)));
    ASSERT_TRUE(press_on(delete_button));
    ASSERT_NO_FATAL_FAILURE(answer_question(question, "Cancel"));
    auto has_folder = [&] {
        for (const auto& node : imported().children)
            if (node.id == folder_id)
                return true;
        return false;
    };
    run_loop_until([] { return false; }, std::chrono::milliseconds(500));
    EXPECT_TRUE(has_folder());
    ASSERT_TRUE(point_at(row_selector(folder_id)));
    ASSERT_TRUE(press_on(delete_button));
    ASSERT_NO_FATAL_FAILURE(answer_question(question, "OK"));
    ASSERT_TRUE(eventually([&] { return !has_folder(); }));
    EXPECT_TRUE(script_answers("document.querySelector(" + js_string(row_selector(folder_id)) + ") === null", "true"));

    // Export: Bookmarks > Export Bookmarks…, a path typed over the proposed name; the file
    // holds the stored tree with both changes.
    const auto exported = s_root / "exported.html";
    ASSERT_NO_FATAL_FAILURE(choose_from_menu("Bookmarks", "Export Bookmarks…"));
    ASSERT_NO_FATAL_FAILURE(type_path_into_file_dialog(exported, true));
    ASSERT_TRUE(eventually([&] { return fs::exists(exported) && fs::file_size(exported) > 0; }));
    EXPECT_TRUE(script_answers("document.body.innerText.includes('Bookmarks exported.')", "true"));
    std::ifstream out(exported, std::ios::binary);
    const auto written = parse_bookmarks_html(std::string(std::istreambuf_iterator<char>(out), {}));
    EXPECT_EQ(shape(written), shape(stored_bookmarks()));
    EXPECT_NE(shape(written).find("(renamed by hand "), std::string::npos);
    auto count = [](const std::string& text, const std::string& part) {
        std::size_t n = 0;
        for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
            ++n;
        return n;
    };
    const auto deleted = "[" + folder->title + ":";
    EXPECT_EQ(count(shape(written), deleted) + 1, count(shape(expected), deleted));
}

TEST_F(BookmarksPagesEndToEnd, ClearsHistoryFromTheMenuOnlyAfterTheQuestion)
{
    ASSERT_TRUE(eventually([] { return stored_history() > 0; })) << "the visited page is not in the history";
    const std::string question = "Clear all browsing history? Bookmarks will stay.";
    ASSERT_NO_FATAL_FAILURE(choose_from_menu("History", "Clear History…"));
    ASSERT_NO_FATAL_FAILURE(answer_question(question, "Cancel"));
    run_loop_until([] { return false; }, std::chrono::milliseconds(500));
    EXPECT_GT(stored_history(), 0u);

    ASSERT_NO_FATAL_FAILURE(choose_from_menu("History", "Clear History…"));
    ASSERT_NO_FATAL_FAILURE(answer_question(question, "OK"));
    EXPECT_TRUE(eventually([] { return stored_history() == 0; }));
    EXPECT_TRUE(script_answers("document.body.innerText.includes('Browsing history cleared.')", "true"));
}

TEST_F(BookmarksPagesEndToEnd, MakesAFolderAndABookmarkByHandAndDragsTheBookmarkIntoTheFolder)
{
    auto top_level = [](const std::string& title) {
        for (const auto& node : stored_bookmarks())
            if (node.title == title)
                return node;
        return BookmarkNode {};
    };
    ASSERT_TRUE(press_on(".sidebar-switcher [role=tab]:nth-child(2)"));

    // "Folder" makes a folder and starts renaming it with its name selected.
    ASSERT_TRUE(press_on(".bookmarks-toolbar-buttons button:nth-child(2)"));
    ASSERT_TRUE(script_answers("document.activeElement?.getAttribute('aria-label')", "\"Folder name\""));
    ASSERT_TRUE(type_text("dropzone"));
    ASSERT_TRUE(press_keys({ "Return" }));
    ASSERT_TRUE(eventually([&] { return top_level("dropzone").is_folder(); }));
    const auto folder_id = top_level("dropzone").id;

    // "Bookmark" opens the form; Tab moves from the title to the address.
    const auto url = s_server->url("/kept");
    ASSERT_TRUE(press_on(".bookmarks-toolbar-buttons button:nth-child(1)"));
    ASSERT_TRUE(script_answers("document.activeElement?.getAttribute('aria-label')", "\"Bookmark title\""));
    ASSERT_TRUE(type_text("Dragged"));
    ASSERT_TRUE(press_keys({ "Tab" }));
    ASSERT_TRUE(type_text(url));
    ASSERT_TRUE(press_keys({ "Return" }));
    ASSERT_TRUE(eventually([&] { return top_level("Dragged").url == url; }));
    const auto bookmark_id = top_level("Dragged").id;

    // A right-click shows the bookmark's native menu above the page; "Edit" opens the form
    // in its row, and Escape closes it again.
    ASSERT_TRUE(point_at(row_selector(bookmark_id) + " .bookmark-title"));
    ASSERT_TRUE(set_button(3, true));
    GtkWidget* edit = nullptr;
    ASSERT_TRUE(eventually([&] { return (edit = popup_item("Edit")) != nullptr; })) << "no menu";
    EXPECT_NE(popup_item("Open Link in New Tab"), nullptr);
    EXPECT_NE(popup_item("Open Link in New Window"), nullptr);
    // Held down, moved onto the item and let go there.
    GtkAllocation allocation;
    gtk_widget_get_allocation(edit, &allocation);
    int x = 0, y = 0;
    gdk_window_get_origin(gtk_widget_get_window(edit), &x, &y);
    ASSERT_TRUE(move_pointer_to(x + allocation.x + allocation.width / 2, y + allocation.y + allocation.height / 2));
    ASSERT_TRUE(set_button(3, false));
    ASSERT_TRUE(script_answers("document.activeElement?.getAttribute('aria-label')", "\"Bookmark title\""));
    ASSERT_TRUE(press_keys({ "Escape" }));
    ASSERT_TRUE(script_answers("document.querySelector('.bookmark-form') === null", "true"));

    // The new folder shows open; a click closes it.
    const auto folder_row = row_selector(folder_id);
    ASSERT_TRUE(press_on(folder_row + " .bookmark-title"));
    ASSERT_TRUE(script_answers("document.querySelector(" + js_string(folder_row) + ").getAttribute('aria-expanded')",
                               "\"false\""));

    // Drag with the pointer: held over the folder's middle, it opens after a moment, and the
    // bookmark drops inside.
    auto from = centre_of(row_selector(bookmark_id));
    auto to = centre_of(folder_row);
    ASSERT_TRUE(from && to);
    ASSERT_TRUE(move_pointer_to(from->first, from->second));
    ASSERT_TRUE(set_button(1, true));
    const int steps = 8;
    for (int step = 1; step <= steps; ++step)
        ASSERT_TRUE(move_pointer_to(from->first + (to->first - from->first) * step / steps,
                                    from->second + (to->second - from->second) * step / steps));
    EXPECT_TRUE(script_answers(
        "document.querySelector(" + js_string(folder_row) + ").classList.contains('drop-inside')", "true"));
    EXPECT_TRUE(script_answers("document.querySelector(" + js_string(folder_row) + ").getAttribute('aria-expanded')",
                               "\"true\""));
    ASSERT_TRUE(set_button(1, false));
    ASSERT_TRUE(eventually([&] {
        auto folder = top_level("dropzone");
        return folder.children.size() == 1 && folder.children[0].id == bookmark_id;
    }));
    // It left the top level.
    EXPECT_TRUE(top_level("Dragged").id.empty());
}

TEST_F(BookmarksPagesEndToEnd, SettingsDarkenTheWindowAndMoveTheTabsOnScreen)
{
    auto geometry = s_platform->window_geometry("main").value();
    const int left = int(geometry.inner_position.x) + 3;
    const int right = int(geometry.inner_position.x + geometry.inner_size.width) - 3;
    const int middle = int(geometry.inner_position.y + geometry.inner_size.height * 0.7);
    auto sidebar_at = [&](int x, int r, int g, int b) { return near(colour_at(x, middle), { r, g, b }, 3); };
    auto colours = [&] { return describe(colour_at(left, middle)) + " / " + describe(colour_at(right, middle)); };

    // Settings from its shortcut; the light sidebar is on the left.
    ASSERT_TRUE(press_keys({ "Control_L+comma" }));
    ASSERT_TRUE(script_answers("document.querySelector('[aria-label=\"Tabs on right\"]') !== null", "true"));
    ASSERT_TRUE(eventually([&] { return sidebar_at(left, 0xf9, 0xf9, 0xf9); })) << colours();

    // The dark scheme from the colour scheme's list: opened with the pointer, chosen with
    // the keys (System, Light, Dark).
    ASSERT_TRUE(press_on("select[aria-label=\"Color scheme\"]"));
    run_loop_until([] { return false; }, std::chrono::milliseconds(500));
    ASSERT_TRUE(press_keys({ "Down", "Down", "Return" }));
    ASSERT_TRUE(eventually([&] { return sidebar_at(left, 0x2d, 0x2d, 0x2d) && !sidebar_at(right, 0x2d, 0x2d, 0x2d); }))
        << colours();

    // Tabs on the right: the sidebar goes with them.
    ASSERT_TRUE(press_on("[aria-label=\"Tabs on right\"]"));
    EXPECT_TRUE(eventually([&] { return sidebar_at(right, 0x2d, 0x2d, 0x2d) && !sidebar_at(left, 0x2d, 0x2d, 0x2d); }))
        << colours();
}

} // namespace
