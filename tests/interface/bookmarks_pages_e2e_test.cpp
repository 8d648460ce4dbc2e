// The interface's own pages on the real browser under Xvfb, driven only by real X input
// (XTest pointer moves and key presses): bookmarks imported through the application menu and
// the file dialog, edited and deleted in the sidebar's panel and exported again; a folder and
// a bookmark made by hand, the bookmark's native menu, and a pointer drag into the folder;
// history cleared from the menu after its question; Settings darkening the window and moving
// the tabs, checked on the screen's pixels. Then a profile of 10,300 bookmarks: a folder of
// 10,000 opened and walked with the keys, the Bookmarks menu's own items past 300 bookmarks,
// and a tree imported 100 folders deep taking a new bookmark that a restart keeps.

#include "browser/bookmarks_html.h"
#include "core/paths.h"
#include "e2e_harness.h"
#include "platform/registry.h"
#include "screen_probe.h"
#include "services/database.h"

#include "session.h"
#include "support/checkout_paths.h"
#include "windows.h"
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
    return move_pointer_to(x + allocation.width / 2, y + allocation.height / 2) && quick_click_pointer(1);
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
        remove_dirs();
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

    // Puts the pointer on a row until the page has it under the pointer: the list places its rows
    // again once it has measured a changed one (a closed form), so a row may move after it was
    // found, and its buttons show only while it is hovered.
    static bool hover(const std::string& selector)
    {
        return eventually(
            [&] {
                auto point = centre_of(selector);
                if (!point || !move_pointer_to(point->first, point->second))
                    return false;
                auto hovered = eval("document.querySelector(" + js_string(selector) + ")?.matches(':hover') === true");
                return hovered.ok() && hovered.value() == "true";
            },
            "the pointer on " + selector);
    }

    // Opens a menu of the window's menu bar and chooses one of its items, with the pointer.
    static void choose_from_menu(const std::string& menu, const std::string& item)
    {
        // Counted for every item a test connects: a chosen item is activated before its menu closes.
        static int activations = 0;
        ASSERT_TRUE(click_widget(menu_item(menu))) << "no menu " << menu;
        GtkWidget* entry = nullptr;
        // Clicked once the menu is on screen where it stays: an item clicked at the place it had
        // before its menu was shown and placed is a click beside the menu, which only closes it.
        ASSERT_TRUE(eventually(
            [&] {
                entry = menu_item(item);
                return entry && gtk_widget_get_mapped(entry) && gtk_widget_get_allocated_width(entry) > 1;
            },
            "the menu item on screen"))
            << "no item " << item;
        activations = 0;
        g_signal_connect(entry, "activate", G_CALLBACK(+[](GtkMenuItem*, gpointer) { ++activations; }), nullptr);
        settle_input();
        // A menu opened by a press can take the next release for the end of that opening click
        // and stay open, the item only selected: as a user does, click it again. A click that
        // chose the item has closed the menu by the time it is handled.
        for (int attempt = 0; attempt < 3 && (entry = menu_item(item)) != nullptr; ++attempt)
            ASSERT_TRUE(click_widget(entry));
        ASSERT_EQ(menu_item(item), nullptr) << "the menu kept " << item << " after three clicks";
        // An item rebuilt under the pointer (a menu given its same items again) closed the menu
        // without choosing anything.
        ASSERT_GT(activations, 0) << "the " << menu << " menu closed without choosing " << item;
    }

    // Answers the interface's question with the button of that text, clicked with the pointer.
    static void answer_question(const std::string& text, const std::string& button)
    {
        GtkWidget* found = nullptr;
        ASSERT_TRUE(eventually([&] {
            return (found = question_button(button)) != nullptr && gtk_widget_get_allocated_width(found) > 1;
        })) << "no question";
        EXPECT_EQ(question_text(), text);
        ASSERT_TRUE(eventually([&] { return gtk_widget_get_mapped(found); }, "the question's button on screen"));
        // The interface waits on the question, so only the window is waited for.
        settle_input();
        ASSERT_TRUE(click_widget(found));
        ASSERT_TRUE(eventually([&] { return question_button(button) == nullptr; }));
    }

    // The whole text of the dialog's focused name or location field.
    static std::string field_of_file_dialog(GtkWidget* dialog)
    {
        GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(dialog));
        return focus && GTK_IS_ENTRY(focus) ? gtk_entry_get_text(GTK_ENTRY(focus)) : "";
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
        // A folder at a time, each once it is in the field: the dialog lists each folder as its
        // name is completed, and the first "/" moves the keyboard to a location field it makes
        // then. Letters typed while that field is being made can be lost: as a user does, the
        // path so far is selected and typed again.
        const auto text = path.string();
        for (std::size_t start = 0; start < text.size();) {
            auto end = text.find('/', start);
            end = end == std::string::npos ? text.size() : end + 1;
            const auto typed = text.substr(0, end);
            // Arrived, and the field that holds it is on screen to take the next letters (the
            // location field the first "/" makes is given the keyboard before it is realized).
            auto arrived = [&] {
                GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(dialog));
                return field_of_file_dialog(dialog).starts_with(typed) && focus && gtk_widget_get_realized(focus)
                    && gtk_widget_get_mapped(focus);
            };
            ASSERT_TRUE(type_text(text.substr(start, end - start)));
            for (int retyped = 0; retyped < 2 && !eventually(arrived, "the typed path in the dialog's field");
                 ++retyped) {
                ASSERT_TRUE(press_keys({ "Control_L+a" }));
                ASSERT_TRUE(type_text(typed));
            }
            ASSERT_TRUE(arrived()) << field_of_file_dialog(dialog);
            start = end;
        }
        // Enter takes the whole field, a completion the dialog added after the typed path too.
        ASSERT_TRUE(eventually([&] { return field_of_file_dialog(dialog) == text; }, "the whole path and no more"))
            << field_of_file_dialog(dialog);
        ASSERT_TRUE(press_keys({ "Return" }));
        ASSERT_TRUE(eventually([] { return file_dialog() == nullptr; })) << "the dialog stayed open";
    }

    static std::string row_selector(const std::string& id) { return "[data-bookmark-id=\"" + id + "\"]"; }

    static std::string answer_of(const std::string& script)
    {
        auto value = eval(script);
        return value.ok() ? value.value() : "?";
    }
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
    ASSERT_TRUE(hover(row_selector(bookmark_id)));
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
    ASSERT_TRUE(hover(row_selector(folder_id)));
    ASSERT_TRUE(press_on(delete_button));
    ASSERT_NO_FATAL_FAILURE(answer_question(question, "Cancel"));
    auto has_folder = [&] {
        for (const auto& node : imported().children)
            if (node.id == folder_id)
                return true;
        return false;
    };
    wait_handled();
    EXPECT_TRUE(has_folder());
    ASSERT_TRUE(hover(row_selector(folder_id)));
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
    wait_handled();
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

    // The new folder shows open; a click closes it. The closed form's row may still move the
    // rows below it, so the click waits until the folder's title is under the pointer.
    const auto folder_row = row_selector(folder_id);
    ASSERT_TRUE(hover(folder_row + " .bookmark-title") && click_pointer(1));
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

    // The same drags while the interface is busy: the press, the moves and the release reach it
    // together, before it has drawn the drag, and the bookmark still lands where it was let go,
    // out before the folder and back in by turns (about one drag in three was lost).
    for (int round = 0; round < 6; ++round) {
        const bool into = round % 2 == 1;
        const auto level = js_string(into ? "1" : "2");
        ASSERT_TRUE(script_answers(
            "document.querySelector(" + js_string(row_selector(bookmark_id)) + ")?.getAttribute('aria-level')", level));
        auto start = centre_of(row_selector(bookmark_id));
        auto folder = screen_box(folder_row);
        ASSERT_TRUE(start && folder);
        const int x = folder->centre_x(), y = into ? folder->centre_y() : folder->top + folder->height / 8;
        ASSERT_TRUE(eval("setTimeout(() => { const end = performance.now() + 1000; "
                         "while (performance.now() < end); }, 30); true")
                        .ok());
        ASSERT_TRUE(move_pointer_to(start->first, start->second));
        ASSERT_TRUE(set_button(1, true));
        for (int step = 1; step <= steps; ++step)
            ASSERT_TRUE(move_pointer_to(start->first + (x - start->first) * step / steps,
                                        start->second + (y - start->second) * step / steps));
        ASSERT_TRUE(set_button(1, false));
        EXPECT_TRUE(eventually([&] {
            auto inside = top_level("dropzone").children;
            return into ? inside.size() == 1 && inside[0].id == bookmark_id : top_level("Dragged").id == bookmark_id;
        })) << "drag "
            << round + 1 << (into ? " into" : " out of") << " the folder was lost";
        ASSERT_TRUE(script_answers("document.querySelectorAll('.drop-before, .drop-after, .drop-inside').length === 0",
                                   "true"));
    }
}

// What a narrow sidebar used to squeeze: names typed into new folders show whole, the bookmark
// form stays inside the sidebar, the width handle takes the pointer along its whole strip, and
// the find field's focus ring keeps clear of the count.
TEST_F(BookmarksPagesEndToEnd, FieldsAndHandlesKeepTheirRoomInTheSidebarAndTheFindBar)
{
    auto number = [](const std::string& script) {
        auto value = eval(script);
        return value.ok() ? std::atof(value.value().c_str()) : -1.0;
    };
    // The focused field shows all it holds, and is at least `least` wide.
    auto field_shows_whole = [&](const std::string& label, double least) {
        const auto field = "document.activeElement";
        const double width = number(std::string(field) + ".getBoundingClientRect().width");
        const double scroll = number(std::string(field) + ".scrollWidth - " + field + ".clientWidth");
        EXPECT_GE(width, least) << label << " is squeezed";
        EXPECT_LE(scroll, 0.0) << label << " hides part of the typed name";
    };
    ASSERT_TRUE(script_answers("String(!!document.querySelector('aside.sidebar .sidebar-switcher'))", "\"true\""));
    const double sidebar_right = number("document.querySelector('aside.sidebar').getBoundingClientRect().right");
    ASSERT_GT(sidebar_right, 100.0);

    // A new bookmark folder, its name typed.
    ASSERT_TRUE(press_on(".sidebar-switcher [role=tab]:nth-child(2)"));
    ASSERT_TRUE(press_on(".bookmarks-toolbar-buttons button:nth-child(2)"));
    ASSERT_TRUE(script_answers("document.activeElement?.getAttribute('aria-label')", "\"Folder name\""));
    ASSERT_TRUE(type_text("Reading list"));
    ASSERT_TRUE(script_answers("document.activeElement?.value", "\"Reading list\""));
    field_shows_whole("the bookmark folder's name field", 72);
    ASSERT_TRUE(press_keys({ "Return" }));
    ASSERT_TRUE(
        script_answers("String(document.activeElement?.getAttribute('aria-label') === 'Folder name')", "\"false\""));

    // The bookmark form, opened from the toolbar to make a bookmark, then from the bookmark's
    // own Edit button in its row: it and its buttons lie inside the sidebar, and nothing
    // scrolls sideways.
    auto form_inside_sidebar = [&](const std::string& label) {
        for (const char* part :
             { ".bookmark-form", ".bookmark-form-button:last-child", ".bookmark-form .bookmark-field" })
            EXPECT_LE(number(std::string("document.querySelector('") + part + "').getBoundingClientRect().right"),
                      sidebar_right)
                << label << ": " << part << " reaches past the sidebar";
        EXPECT_EQ(answer_of("String([...document.querySelectorAll('aside.sidebar, aside.sidebar *')].some(e => "
                            "e.scrollWidth > e.clientWidth + 1 && getComputedStyle(e).overflowX !== 'hidden' && "
                            "getComputedStyle(e).overflowX !== 'visible' && e.tagName !== 'INPUT'))"),
                  "\"false\"")
            << label << ": the sidebar scrolls sideways";
    };
    const auto url = s_server->url("/a-rather-long-address/of/a/page/kept/for/later/reading");
    const std::string title = "A rather long bookmark name";
    ASSERT_TRUE(press_on(".bookmarks-toolbar-buttons button:nth-child(1)"));
    ASSERT_TRUE(script_answers("document.activeElement?.getAttribute('aria-label')", "\"Bookmark title\""));
    ASSERT_TRUE(type_text(title));
    ASSERT_TRUE(press_keys({ "Tab" }));
    ASSERT_TRUE(type_text(url));
    form_inside_sidebar("the toolbar's form");
    ASSERT_TRUE(press_keys({ "Return" }));
    ASSERT_TRUE(script_answers("document.querySelector('.bookmark-form') === null", "true"));
    const std::string edit = "[aria-label=" + js_string("Edit " + title) + "]";
    ASSERT_TRUE(point_at("[aria-label=" + js_string(title) + "] .bookmark-title"));
    ASSERT_TRUE(press_on(edit));
    ASSERT_TRUE(script_answers("document.activeElement?.getAttribute('aria-label')", "\"Bookmark title\""));
    form_inside_sidebar("the row's form");
    ASSERT_TRUE(press_keys({ "Escape" }));
    ASSERT_TRUE(script_answers("document.querySelector('.bookmark-form') === null", "true"));

    // A new tab folder, its name typed.
    ASSERT_TRUE(press_on(".sidebar-switcher [role=tab]:nth-child(1)"));
    ASSERT_TRUE(press_on(".tab-manager-toolbar button:nth-child(2)"));
    ASSERT_TRUE(script_answers("document.activeElement?.getAttribute('aria-label')", "\"Tab folder name\""));
    ASSERT_TRUE(type_text("New Folder of work"));
    ASSERT_TRUE(script_answers("document.activeElement?.value", "\"New Folder of work\""));
    field_shows_whole("the tab folder's name field", 72);
    ASSERT_TRUE(press_keys({ "Return" }));
    // Named, the empty folder's row shows the whole name beside its hint.
    EXPECT_TRUE(script_answers("(() => { const title = [...document.querySelectorAll('.tab-folder-row .tab-title')]"
                               ".find((e) => e.textContent === 'New Folder of work'); return !!title && "
                               "title.scrollWidth <= title.clientWidth; })()",
                               "true"))
        << "the folder's name is cut short";

    // The width handle, pressed 5 px inside the sidebar's edge and drawn 60 px outwards: the
    // edge follows the pointer. Then drawn back from inside its new edge.
    auto geometry = s_platform->window_geometry("main").value();
    const int left_x = int(geometry.inner_position.x);
    const int edge_x = left_x + int(sidebar_right);
    const int y = int(geometry.inner_position.y + geometry.inner_size.height / 2);
    const double width_before = number("document.querySelector('aside.sidebar').getBoundingClientRect().width");
    auto draw_handle = [&](int from, int to) {
        ASSERT_TRUE(move_pointer_to(from, y));
        // Pressed where the user sees the handle: once the page has moved on screen (its view's
        // new place is laid out a frame after it is asked for), the pointer is over the interface.
        ASSERT_TRUE(eventually([] { return platform::is_interface_url(web_view_uri_under_pointer()); }))
            << "the handle is not under the pointer";
        ASSERT_TRUE(set_button(1, true));
        for (int step = 1; step <= 6; ++step)
            ASSERT_TRUE(move_pointer_to(from + (to - from) * step / 6, y));
        ASSERT_TRUE(set_button(1, false));
    };
    auto sidebar_width
        = [&] { return number("document.querySelector('aside.sidebar').getBoundingClientRect().width"); };
    // The page's own view follows the sidebar's edge: until it has, it still covers the spot
    // inside the new edge, and a press there goes to the page.
    auto page_follows_edge = [&] {
        auto tab = active_tab();
        if (!tab)
            return false;
        auto page = s_platform->view_bounds(page_label(tab->id));
        return page.ok()
            && std::abs(page->x - number("document.querySelector('.webview-slot').getBoundingClientRect().left")) < 1;
    };
    draw_handle(edge_x - 5, edge_x + 55);
    EXPECT_TRUE(eventually([&] { return sidebar_width() == width_before + 55; }))
        << "the handle did not take the press inside the sidebar's edge";
    ASSERT_TRUE(eventually(page_follows_edge)) << "the page did not follow the sidebar's edge";
    draw_handle(edge_x + 50, edge_x);
    EXPECT_TRUE(eventually([&] { return sidebar_width() == width_before; }))
        << "the handle did not bring the sidebar back";

    // Find in page: the field's focus ring (2 px wide, 2 px out) ends before the count starts.
    ASSERT_TRUE(press_keys({ "Control_L+f" }));
    ASSERT_TRUE(script_answers("document.activeElement?.getAttribute('aria-label')", "\"Find in page\""));
    wait_handled();
    ASSERT_TRUE(type_text("zz"));
    ASSERT_TRUE(press_keys({ "Return" }));
    ASSERT_TRUE(script_answers("String(!!document.querySelector('.find-count'))", "\"true\""));
    const double gap = number("document.querySelector('.find-count').getBoundingClientRect().left - "
                              "document.querySelector('.find-form input').getBoundingClientRect().right");
    EXPECT_GT(gap, 4.0) << "the focus ring touches the count";
    ASSERT_TRUE(press_keys({ "Escape" }));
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
    ASSERT_TRUE(eventually([] { return popup_window_shown(); }, "the list's menu"));
    ASSERT_TRUE(press_keys({ "Down", "Down", "Return" }));
    ASSERT_TRUE(eventually([&] { return sidebar_at(left, 0x2d, 0x2d, 0x2d) && !sidebar_at(right, 0x2d, 0x2d, 0x2d); }))
        << colours();

    // Tabs on the right: the sidebar goes with them.
    ASSERT_TRUE(press_on("[aria-label=\"Tabs on right\"]"));
    EXPECT_TRUE(eventually([&] { return sidebar_at(right, 0x2d, 0x2d, 0x2d) && !sidebar_at(left, 0x2d, 0x2d, 0x2d); }))
        << colours();
}

// A profile whose bookmarks fill more than a menu level, with a folder of 10,000.
class BookmarksAtScaleEndToEnd : public BookmarksPagesEndToEnd {
protected:
    static constexpr int kInFolder = 10000;
    static constexpr int kTopLevel = 300;

    static void SetUpTestSuite()
    {
        make_dirs("zuvo-bookmarks-scale-e2e");
        unsetenv("ZUVO_DATABASE_PATH");
        s_server = new zuvo::testing::HttpServer;
        s_server->route("/red", page("Red"));
        {
            auto data = ensure_app_data_dir();
            ASSERT_TRUE(data.ok()) << data.message();
            auto db = BrowserDatabase::open((data.value() / "browser.sqlite").string());
            ASSERT_TRUE(db.ok()) << db.message();
            std::vector<BookmarkNode> inside;
            for (int i = 0; i < kInFolder; ++i)
                inside.push_back(BookmarkNode::bookmark("in-" + std::to_string(i), "Item " + std::to_string(i),
                                                        "https://item.test/" + std::to_string(i)));
            std::vector<BookmarkNode> tree { BookmarkNode::folder("big", "Big", std::move(inside)) };
            for (int i = 0; i < kTopLevel; ++i)
                tree.push_back(BookmarkNode::bookmark("top-" + std::to_string(i), "Top " + std::to_string(i),
                                                      "https://top.test/" + std::to_string(i)));
            ASSERT_TRUE(db->save_bookmarks(tree).ok());
        }
        start();
    }

    static void start()
    {
        launch_browser({ "zuvo", s_server->url("/red") });
        if (::testing::Test::HasFatalFailure())
            return;
        auto shown = [] {
            auto tab = active_tab();
            return tab && !tab->loading && tab->title == "Red";
        };
        // A start on a busy machine may take longer than one wait.
        ASSERT_TRUE(eventually(shown) || eventually(shown)) << "the page never loaded";
        // The panel shows the stored rows once the interface has loaded them, which it does
        // after it listens to the menu's events.
        ASSERT_TRUE(press_on(".sidebar-switcher [role=tab]:nth-child(2)"));
        ASSERT_TRUE(script_answers("document.querySelector('[data-bookmark-id=\"big\"]') !== null", "true"))
            << "the interface never showed the bookmarks";
    }

    // As quitting does: the windows closed, the newest session on disk, the platform gone.
    static void restart()
    {
        close_windows(std::chrono::milliseconds(200));
        (void)zuvo::persist_session(*s_state);
        (void)zuvo::wait_for_session_writes();
        delete s_app;
        delete s_platform;
        s_app = nullptr;
        s_platform = nullptr;
        s_state = nullptr;
        start();
    }

    static void focus_browser_window()
    {
        GtkWidget* window = gtk_widget_get_toplevel(menu_item("Bookmarks"));
        ASSERT_TRUE(window && GTK_IS_WINDOW(window));
        gdk_window_focus(gtk_widget_get_window(window), GDK_CURRENT_TIME);
        ASSERT_TRUE(eventually([&] { return gtk_window_is_active(GTK_WINDOW(window)); })) << "window not focused";
    }

    static std::string focused_label()
    {
        auto answer = eval("document.activeElement?.getAttribute('aria-label') ?? ''");
        return answer.ok() ? answer.value() : std::string();
    }

    // The focused row lies inside the tree's box on screen.
    static bool focused_row_on_screen()
    {
        auto answer = eval("(() => { const row = document.activeElement.getBoundingClientRect(); const tree = "
                           "document.querySelector('[role=tree]').getBoundingClientRect(); return row.top >= "
                           "tree.top - 1 && row.bottom <= tree.bottom + 1 && row.height > 0; })()");
        return answer.ok() && answer.value() == "true";
    }

    static int rendered_rows()
    {
        auto answer = eval("document.querySelectorAll('[role=treeitem]').length");
        return answer.ok() ? std::stoi(answer.value()) : -1;
    }

    // Opens the Bookmarks menu with the pointer and walks up from its end with the keys.
    static GtkWidget* bookmarks_menu_from_the_end(int steps)
    {
        GtkWidget* shell = nullptr;
        auto open = [&] {
            GtkWidget* item = menu_item("Export Bookmarks…");
            shell = item ? gtk_widget_get_parent(item) : nullptr;
            return shell != nullptr && gtk_widget_get_mapped(shell);
        };
        // A press the menu bar takes for the end of a grab opens nothing: then once more.
        for (int attempt = 0; attempt < 3 && !open(); ++attempt) {
            if (!click_widget(menu_item("Bookmarks")))
                return nullptr;
            zuvo::platform::run_loop_until(open, zuvo::testing::scaled(std::chrono::seconds(5)));
        }
        if (!open())
            return nullptr;
        // The keys go to the menu once it holds the pointer and keyboard grab.
        zuvo::platform::run_loop_until([&] { return gtk_widget_has_grab(shell); },
                                       zuvo::testing::scaled(std::chrono::seconds(5)));
        for (int i = 0; i < steps; ++i)
            if (!press_keys({ "Up" }))
                return nullptr;
        return shell;
    }

    static std::string selected_text(GtkWidget* shell)
    {
        GtkWidget* selected = gtk_menu_shell_get_selected_item(GTK_MENU_SHELL(shell));
        return selected ? without_mnemonic(gtk_menu_item_get_label(GTK_MENU_ITEM(selected))) : std::string();
    }
};

TEST_F(BookmarksAtScaleEndToEnd, AFolderOfTenThousandOpensWithOnlyItsShownRowsAndTheKeysReachEveryRow)
{
    ASSERT_TRUE(press_on(".sidebar-switcher [role=tab]:nth-child(2)"));
    ASSERT_TRUE(script_answers("document.querySelectorAll('[role=treeitem]').length > 0", "true"));
    const int closed = rendered_rows();
    EXPECT_LT(closed, 120) << "of " << kTopLevel + 1 << " rows";

    // A click opens the folder; the rows made stay a screenful however many it holds.
    ASSERT_TRUE(press_on(row_selector("big") + " .bookmark-title"));
    ASSERT_TRUE(script_answers("document.querySelector('[data-bookmark-id=\"big\"]').getAttribute('aria-expanded')",
                               "\"true\""));
    ASSERT_TRUE(script_answers("document.querySelector('[data-bookmark-id=\"in-0\"]') !== null", "true"));
    EXPECT_LT(rendered_rows(), 120) << "of " << kTopLevel + 1 + kInFolder << " rows";
    EXPECT_EQ(focused_label(), "\"Big\"");

    // End, Home and the arrows reach rows that were not made when they were pressed.
    ASSERT_TRUE(press_keys({ "End" }));
    EXPECT_TRUE(eventually([] { return focused_label() == "\"Top " + std::to_string(kTopLevel - 1) + "\""; }))
        << focused_label();
    EXPECT_TRUE(eventually(focused_row_on_screen));
    ASSERT_TRUE(press_keys({ "Up" }));
    EXPECT_TRUE(eventually([] { return focused_label() == "\"Top " + std::to_string(kTopLevel - 2) + "\""; }))
        << focused_label();
    ASSERT_TRUE(press_keys({ "Home", "Down", "Down" }));
    EXPECT_TRUE(eventually([] { return focused_label() == "\"Item 1\""; })) << focused_label();
    ASSERT_TRUE(press_keys({ "Left" }));
    EXPECT_TRUE(eventually([] { return focused_label() == "\"Big\""; })) << focused_label();
    EXPECT_TRUE(eventually(focused_row_on_screen));
    EXPECT_LT(rendered_rows(), 120);
    // Closing it from the keys leaves the top level.
    ASSERT_TRUE(press_keys({ "Left" }));
    EXPECT_TRUE(script_answers("document.querySelector('[data-bookmark-id=\"big\"]').getAttribute('aria-expanded')",
                               "\"false\""));
}

TEST_F(BookmarksAtScaleEndToEnd, TheBookmarksMenuKeepsItsOwnItemsInPlacePastALevelOfBookmarks)
{
    // Up from the end of the menu: Export, Import, the separator skipped, then "More".
    GtkWidget* shell = bookmarks_menu_from_the_end(1);
    ASSERT_NE(shell, nullptr) << "the Bookmarks menu did not open";
    EXPECT_TRUE(eventually([&] { return selected_text(shell) == "Export Bookmarks…"; })) << selected_text(shell);
    ASSERT_TRUE(press_keys({ "Up" }));
    EXPECT_TRUE(eventually([&] { return selected_text(shell) == "Import Bookmarks…"; })) << selected_text(shell);
    ASSERT_TRUE(press_keys({ "Up" }));
    EXPECT_TRUE(eventually([&] { return selected_text(shell) == "More"; })) << selected_text(shell);
    EXPECT_EQ(gtk_widget_get_parent(menu_item("Import Bookmarks…")), shell);
    ASSERT_TRUE(press_keys({ "Escape", "Escape" }));
    ASSERT_TRUE(eventually([&] { return !gtk_widget_get_mapped(shell); }));

    // Chosen from there, Import opens its dialog.
    shell = bookmarks_menu_from_the_end(2);
    ASSERT_NE(shell, nullptr);
    ASSERT_TRUE(eventually([&] { return selected_text(shell) == "Import Bookmarks…"; })) << selected_text(shell);
    ASSERT_TRUE(press_keys({ "Return" }));
    GtkWidget* dialog = nullptr;
    ASSERT_TRUE(eventually([&] { return (dialog = file_dialog()) != nullptr; })) << "no file dialog";
    gtk_widget_destroy(dialog);
    ASSERT_TRUE(eventually([] { return file_dialog() == nullptr; }));
}

TEST_F(BookmarksAtScaleEndToEnd, ATreeImportedAHundredFoldersDeepTakesABookmarkThatARestartKeeps)
{
    const auto deep = s_root / "deep.html";
    {
        std::ofstream out(deep, std::ios::binary);
        out << "<!DOCTYPE NETSCAPE-Bookmark-file-1>\n<DL><p>\n";
        for (int level = 1; level <= 100; ++level)
            out << "<DT><H3>Level " << level << "</H3>\n<DL><p>\n";
        out << "<DT><A HREF=\"https://deep.test/\">Deep</A>\n";
        for (int level = 1; level <= 100; ++level)
            out << "</DL><p>\n";
        out << "</DL><p>\n";
    }
    GtkWidget* shell = bookmarks_menu_from_the_end(2);
    ASSERT_NE(shell, nullptr);
    ASSERT_TRUE(eventually([&] { return selected_text(shell) == "Import Bookmarks…"; })) << selected_text(shell);
    ASSERT_TRUE(press_keys({ "Return" }));
    ASSERT_NO_FATAL_FAILURE(type_path_into_file_dialog(deep, false));

    // The deepest folder kept, found in the stored tree.
    auto deepest = [] {
        for (const auto& node : stored_bookmarks()) {
            if (node.title != "Imported Bookmarks")
                continue;
            const BookmarkNode* folder = &node;
            std::size_t levels = 1;
            while (!folder->children.empty() && folder->children.front().is_folder()) {
                folder = &folder->children.front();
                ++levels;
            }
            if (levels == kMaxBookmarkFolderDepth)
                return *folder;
        }
        return BookmarkNode {};
    };
    ASSERT_TRUE(eventually([&] { return deepest().title == "Level 99"; })) << deepest().title;
    const auto folder_id = deepest().id;
    EXPECT_TRUE(script_answers("document.body.innerText.includes('Bookmarks imported.')", "true"));

    // No window manager runs under Xvfb to hand the keyboard back from the closed dialog.
    ASSERT_NO_FATAL_FAILURE(focus_browser_window());

    // The search shows it with every folder open; End and Up bring it on screen.
    ASSERT_TRUE(press_on(".sidebar-switcher [role=tab]:nth-child(2)"));
    ASSERT_TRUE(press_on("input[aria-label=\"Search bookmarks\"]"));
    ASSERT_TRUE(type_text("Level 99"));
    ASSERT_TRUE(
        script_answers("document.querySelector('input[aria-label=\"Search bookmarks\"]').value", "\"Level 99\""));
    ASSERT_TRUE(script_answers("document.querySelector('[role=treeitem]')?.getAttribute('aria-label')",
                               "\"Imported Bookmarks\""));
    ASSERT_TRUE(press_on("[role=treeitem]"));
    ASSERT_TRUE(eventually([] { return focused_label() == "\"Imported Bookmarks\""; })) << focused_label();
    ASSERT_TRUE(press_keys({ "End" }));
    ASSERT_TRUE(eventually([] { return focused_label() == "\"Deep\""; })) << focused_label();
    ASSERT_TRUE(press_keys({ "Up" }));
    ASSERT_TRUE(eventually([] { return focused_label() == "\"Level 99\""; })) << focused_label();
    ASSERT_TRUE(eventually(focused_row_on_screen));

    // Its menu's "New Bookmark" opens the form for it.
    // A row this deep is wider than the panel, which shows its start.
    auto where = screen_point_of(row_selector(folder_id) + "", 0, 0.5);
    ASSERT_TRUE(where);
    where->first += 20;
    ASSERT_TRUE(move_pointer_to(where->first, where->second));
    ASSERT_TRUE(set_button(3, true));
    GtkWidget* item = nullptr;
    ASSERT_TRUE(eventually([&] { return (item = popup_item("New Bookmark")) != nullptr; })) << "no menu";
    // Held down, moved onto the item and let go there.
    GtkAllocation allocation;
    gtk_widget_get_allocation(item, &allocation);
    int x = 0, y = 0;
    gdk_window_get_origin(gtk_widget_get_window(item), &x, &y);
    ASSERT_TRUE(move_pointer_to(x + allocation.x + allocation.width / 2, y + allocation.y + allocation.height / 2));
    ASSERT_TRUE(set_button(3, false));
    ASSERT_TRUE(script_answers("document.activeElement?.getAttribute('aria-label')", "\"Bookmark title\""));
    ASSERT_TRUE(script_answers("document.body.innerText.includes('New bookmark in Level 99')", "true"));
    ASSERT_TRUE(type_text("Kept"));
    ASSERT_TRUE(press_keys({ "Tab" }));
    ASSERT_TRUE(type_text(s_server->url("/kept")));
    ASSERT_TRUE(press_keys({ "Return" }));
    auto kept = [&] {
        for (const auto& child : deepest().children)
            if (child.title == "Kept" && child.url == s_server->url("/kept"))
                return true;
        return false;
    };
    ASSERT_TRUE(eventually(kept)) << "the new bookmark was not stored";
    EXPECT_TRUE(script_answers("document.body.innerText.includes('recursion limit')", "false"));

    // A restart loads the tree, sends it back, and the bookmark is still where it was put.
    ASSERT_NO_FATAL_FAILURE(restart());
    ASSERT_TRUE(press_on(".sidebar-switcher [role=tab]:nth-child(2)"));
    ASSERT_TRUE(script_answers("document.querySelector('[data-bookmark-id=\"big\"]') !== null", "true"));
    EXPECT_TRUE(kept());
    EXPECT_TRUE(script_answers("document.body.innerText.includes('recursion limit')", "false"));
    // The panel shows it too: the search's last row, a hundred folders down.
    ASSERT_NO_FATAL_FAILURE(focus_browser_window());
    ASSERT_TRUE(press_on("input[aria-label=\"Search bookmarks\"]"));
    ASSERT_TRUE(type_text("Kept"));
    ASSERT_TRUE(script_answers("document.querySelector('[role=treeitem]')?.getAttribute('aria-label')",
                               "\"Imported Bookmarks\""));
    ASSERT_TRUE(press_on("[role=treeitem]"));
    ASSERT_TRUE(eventually([] { return focused_label() == "\"Imported Bookmarks\""; })) << focused_label();
    ASSERT_TRUE(press_keys({ "End" }));
    EXPECT_TRUE(eventually([] { return focused_label() == "\"Kept\""; })) << focused_label();
    EXPECT_TRUE(script_answers("document.activeElement.getAttribute('aria-level')",
                               "\"" + std::to_string(kMaxBookmarkFolderDepth + 1) + "\""));
    // Whatever the restarted interface wrote back by now left it there.
    EXPECT_TRUE(kept());
}

} // namespace
