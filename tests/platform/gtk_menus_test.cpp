// The application menu bar of the GTK platform under Xvfb, with real pointer input: a
// bookmark tree of any size or depth costs only what is opened. Submenus are built when
// they open, long ones show their first items and a "More" submenu, and a folder chain
// thousands deep neither overflows the stack nor builds thousands of menus.

#include "platform/gtk/gtk_platform.h"
#include "support/folders.h"
#include "support/time_limits.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
// After gtest: Xlib's macros (None, Bool) would break its headers.
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <X11/extensions/XTest.h>
#include <gdk/gdkx.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

using namespace zuvo;
using namespace zuvo::platform;

namespace {

const auto kLimit = zuvo::testing::wait_limit();

bool run_loop_until(const std::function<bool()>& done, std::chrono::milliseconds limit)
{
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        g_main_context_iteration(nullptr, FALSE);
        g_usleep(1000);
    }
    return true;
}

std::vector<GtkWidget*> children_of(GtkWidget* container)
{
    std::vector<GtkWidget*> out;
    GList* list = gtk_container_get_children(GTK_CONTAINER(container));
    for (GList* it = list; it; it = it->next)
        out.push_back(GTK_WIDGET(it->data));
    g_list_free(list);
    return out;
}

GtkWidget* item_labelled(GtkWidget* shell, const std::string& text)
{
    for (GtkWidget* child : children_of(shell)) {
        const char* label = GTK_IS_MENU_ITEM(child) ? gtk_menu_item_get_label(GTK_MENU_ITEM(child)) : nullptr;
        if (label && text == label)
            return child;
    }
    return nullptr;
}

GtkWidget* find_menubar(GtkWidget* widget)
{
    if (GTK_IS_MENU_BAR(widget))
        return widget;
    if (!GTK_IS_CONTAINER(widget))
        return nullptr;
    for (GtkWidget* child : children_of(widget))
        if (GtkWidget* found = find_menubar(child))
            return found;
    return nullptr;
}

// The widget's centre on the screen.
std::pair<int, int> screen_centre(GtkWidget* widget)
{
    GtkAllocation allocation;
    gtk_widget_get_allocation(widget, &allocation);
    GtkWidget* toplevel = gtk_widget_get_toplevel(widget);
    int x = 0, y = 0, origin_x = 0, origin_y = 0;
    gtk_widget_translate_coordinates(widget, toplevel, allocation.width / 2, allocation.height / 2, &x, &y);
    gdk_window_get_origin(gtk_widget_get_window(toplevel), &origin_x, &origin_y);
    return { origin_x + x, origin_y + y };
}

// `nudge` pixels right of the widget's centre.
void move_pointer_to(GtkWidget* widget, bool click, int nudge = 0)
{
    auto [x, y] = screen_centre(widget);
    x += nudge;
    Display* display = gdk_x11_get_default_xdisplay();
    XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
    if (click) {
        XTestFakeButtonEvent(display, 1, True, CurrentTime);
        XTestFakeButtonEvent(display, 1, False, CurrentTime);
    }
    XFlush(display);
}

void press_key(KeySym symbol)
{
    Display* display = gdk_x11_get_default_xdisplay();
    const KeyCode code = XKeysymToKeycode(display, symbol);
    XTestFakeKeyEvent(display, code, True, CurrentTime);
    XTestFakeKeyEvent(display, code, False, CurrentTime);
    XFlush(display);
}

std::vector<MenuItem> bookmarks(int count)
{
    std::vector<MenuItem> items;
    for (int i = 0; i < count; ++i)
        items.push_back(MenuItem::action("bookmark-open-b" + std::to_string(i), "Bookmark " + std::to_string(i)));
    return items;
}

// A folder chain `depth` deep with one bookmark at its end, built from the inside out.
MenuItem chain(int depth)
{
    MenuItem level = MenuItem::action("bookmark-open-leaf", "Leaf");
    for (int i = depth; i >= 1; --i) {
        std::vector<MenuItem> inner;
        inner.push_back(std::move(level));
        level = MenuItem::submenu("bookmark-folder-c" + std::to_string(i), "Chain " + std::to_string(i),
                                  std::move(inner));
    }
    return level;
}

class GtkMenusTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv("GSETTINGS_BACKEND", "memory", 0);
        char pattern[] = "/tmp/zuvo-gtk-menus-XXXXXX";
        root = mkdtemp(pattern);
        auto made = create_gtk_platform(
            { .data_dir = root / "data", .cache_dir = root / "cache", .quit_on_last_window_closed = false });
        if (!made.ok())
            GTEST_SKIP() << "no display: " << made.message();
        platform = std::move(made).value();
    }
    void TearDown() override
    {
        if (platform) {
            (void)platform->close_window("main");
            run_loop_until([&] { return platform->window_labels().empty(); }, kLimit);
            platform.reset();
        }
        if (auto error = zuvo::testing::remove_test_folder(root); !error.empty())
            ADD_FAILURE() << "could not remove " << root << ": " << error;
    }

    GtkWidget* window_widget()
    {
        GtkWidget* found = nullptr;
        GList* toplevels = gtk_window_list_toplevels();
        for (GList* it = toplevels; it; it = it->next) {
            const char* title = gtk_window_get_title(GTK_WINDOW(it->data));
            if (title && std::string(title) == "menus")
                found = GTK_WIDGET(it->data);
        }
        g_list_free(toplevels);
        return found;
    }

    // The test's window once it shows on the screen; null when it never does.
    GtkWidget* viewable_window()
    {
        GtkWidget* window = nullptr;
        const bool shown = run_loop_until(
            [&] {
                window = window_widget();
                return window && gtk_widget_get_mapped(window) && gdk_window_is_viewable(gtk_widget_get_window(window));
            },
            kLimit);
        return shown ? window : nullptr;
    }

    // Points at an item of an open menu until its submenu shows. The pointer keeps moving, a
    // pixel one way then back, as a hand's does: a pointer moved to where it already is sends no
    // motion, so a first motion the menu did not act on (seen once in CI: the submenu never
    // showed) would never be followed by another.
    GtkWidget* open_submenu(GtkWidget* item)
    {
        GtkWidget* submenu = gtk_menu_item_get_submenu(GTK_MENU_ITEM(item));
        int moves = 0;
        EXPECT_TRUE(run_loop_until(
            [&] {
                move_pointer_to(item, false, ++moves % 2);
                return gtk_widget_get_mapped(submenu);
            },
            kLimit));
        return submenu;
    }

    // Clicks a menu bar's item until its menu shows; null when it never does.
    GtkWidget* open_bar_menu(GtkWidget* item)
    {
        GtkWidget* menu = gtk_menu_item_get_submenu(GTK_MENU_ITEM(item));
        const bool shown = run_loop_until(
            [&] {
                if (!gtk_widget_get_mapped(menu))
                    move_pointer_to(item, true);
                return gtk_widget_get_mapped(menu);
            },
            kLimit);
        return shown ? menu : nullptr;
    }

    std::filesystem::path root;
    std::unique_ptr<Platform> platform;
};

TEST_F(GtkMenusTest, TheBarTakesItsHeightAboveTheInterface)
{
    // As at start-up: the window is shown first, without a menu, and the menu set after.
    ASSERT_TRUE(platform->create_window({ .label = "main", .title = "menus", .width = 800, .height = 600 }).ok());
    GtkWidget* window = viewable_window();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(platform
                    ->set_application_menu(
                        { MenuItem::submenu("file-menu", "File", { MenuItem::action("new-tab", "New Tab") }) })
                    .ok());
    GtkWidget* menubar = find_menubar(window);
    ASSERT_NE(menubar, nullptr);
    // Laid out again once the loop settles: the bar as tall as its items, the interface below it.
    GtkAllocation bar {};
    EXPECT_TRUE(run_loop_until(
        [&] {
            gtk_widget_get_allocation(menubar, &bar);
            return bar.height > 10;
        },
        kLimit))
        << "the bar is " << bar.height << " px high";
    auto geometry = platform->window_geometry("main");
    ASSERT_TRUE(geometry.ok());
    int window_x = 0, window_y = 0;
    gdk_window_get_origin(gtk_widget_get_window(window), &window_x, &window_y);
    EXPECT_GE(geometry->inner_position.y - window_y, bar.height);
}

TEST_F(GtkMenusTest, LargeAndDeepMenusAreBuiltAsTheyOpen)
{
    constexpr int kBig = 1000;
    constexpr int kDepth = 5000;
    std::vector<MenuItem> bookmark_items;
    bookmark_items.push_back(MenuItem::submenu("bookmark-folder-big", "Big", bookmarks(kBig)));
    bookmark_items.push_back(chain(kDepth));
    ASSERT_TRUE(platform->set_application_menu({ MenuItem::submenu("bookmarks-menu", "Bookmarks", {}) }).ok());
    ASSERT_TRUE(platform->create_window({ .label = "main", .title = "menus", .width = 800, .height = 600 }).ok());
    ASSERT_TRUE(platform->set_submenu_items("bookmarks-menu", std::move(bookmark_items)).ok());
    std::vector<std::string> activated;
    platform->set_menu_handler([&](const std::string& id) { activated.push_back(id); });

    GtkWidget* window = viewable_window();
    ASSERT_NE(window, nullptr);
    GtkWidget* menubar = find_menubar(window);
    ASSERT_NE(menubar, nullptr);
    GtkWidget* bookmarks_item = item_labelled(menubar, "Bookmarks");
    ASSERT_NE(bookmarks_item, nullptr);
    GtkWidget* bookmarks_menu = gtk_menu_item_get_submenu(GTK_MENU_ITEM(bookmarks_item));
    // The bar's own menu is built at once; the folders below it are not.
    ASSERT_EQ(children_of(bookmarks_menu).size(), 2u);
    GtkWidget* big = item_labelled(bookmarks_menu, "Big");
    GtkWidget* first_link = item_labelled(bookmarks_menu, "Chain 1");
    ASSERT_TRUE(big && first_link);
    EXPECT_TRUE(children_of(gtk_menu_item_get_submenu(GTK_MENU_ITEM(big))).empty());

    ASSERT_TRUE(run_loop_until(
        [&] {
            if (!gtk_widget_get_mapped(bookmarks_menu))
                move_pointer_to(bookmarks_item, true);
            return gtk_widget_get_mapped(bookmarks_menu);
        },
        kLimit));

    // Opened, the big folder shows its first 300 and a "More" submenu with the rest.
    GtkWidget* big_menu = open_submenu(big);
    auto shown = children_of(big_menu);
    ASSERT_EQ(shown.size(), 301u);
    EXPECT_STREQ(gtk_menu_item_get_label(GTK_MENU_ITEM(shown.front())), "Bookmark 0");
    EXPECT_STREQ(gtk_menu_item_get_label(GTK_MENU_ITEM(shown[299])), "Bookmark 299");
    EXPECT_STREQ(gtk_menu_item_get_label(GTK_MENU_ITEM(shown.back())), "More");
    EXPECT_TRUE(children_of(gtk_menu_item_get_submenu(GTK_MENU_ITEM(shown.back()))).empty());

    // A lazily built item acts like any other when clicked.
    GtkWidget* third = shown[2];
    ASSERT_TRUE(run_loop_until(
        [&] {
            if (gtk_widget_get_mapped(big_menu))
                move_pointer_to(third, true);
            return !activated.empty();
        },
        kLimit));
    EXPECT_EQ(activated, std::vector<std::string> { "bookmark-open-b2" });

    // Nothing below the chain's first folder was built.
    GtkWidget* chain_menu = gtk_menu_item_get_submenu(GTK_MENU_ITEM(first_link));
    EXPECT_TRUE(children_of(chain_menu).empty());
    platform->set_menu_handler(nullptr);
}

TEST_F(GtkMenusTest, ReplacingOneSubmenuLeavesTheOthersBuilt)
{
    ASSERT_TRUE(
        platform
            ->set_application_menu({
                MenuItem::submenu("view-menu", "View", { MenuItem::action("zoom-in", "Zoom In", "CmdOrCtrl+Shift+=") }),
                MenuItem::submenu("history-menu", "History", {}),
            })
            .ok());
    ASSERT_TRUE(platform->create_window({ .label = "main", .title = "menus", .width = 800, .height = 600 }).ok());
    GtkWidget* window = nullptr;
    ASSERT_TRUE(run_loop_until([&] { return (window = window_widget()) && gtk_widget_get_mapped(window); }, kLimit));
    GtkWidget* menubar = find_menubar(window);
    ASSERT_NE(menubar, nullptr);
    GtkWidget* view_item = item_labelled(menubar, "View");
    GtkWidget* history_item = item_labelled(menubar, "History");
    ASSERT_TRUE(view_item && history_item);
    GtkWidget* zoom = item_labelled(gtk_menu_item_get_submenu(GTK_MENU_ITEM(view_item)), "Zoom In");
    ASSERT_NE(zoom, nullptr);
    g_object_ref(zoom);

    for (int visit = 1; visit <= 3; ++visit) {
        std::vector<MenuItem> items { MenuItem::action("history-show-all", "Show All History") };
        for (int i = 0; i < visit; ++i)
            items.push_back(MenuItem::action("history-open-" + std::to_string(i), "Page " + std::to_string(i)));
        ASSERT_TRUE(platform->set_submenu_items("history-menu", std::move(items)).ok());
        auto history = children_of(gtk_menu_item_get_submenu(GTK_MENU_ITEM(history_item)));
        ASSERT_EQ(history.size(), std::size_t(visit + 1));
        EXPECT_STREQ(gtk_menu_item_get_label(GTK_MENU_ITEM(history.back())),
                     ("Page " + std::to_string(visit - 1)).c_str());
    }
    // The View menu's item is the same widget, still in its menu: nothing else was rebuilt.
    EXPECT_EQ(item_labelled(menubar, "View"), view_item);
    EXPECT_EQ(gtk_widget_get_parent(zoom), gtk_menu_item_get_submenu(GTK_MENU_ITEM(view_item)));
    g_object_unref(zoom);

    // The same items once more keep their widgets: an open menu stays as it is under the pointer.
    GtkWidget* history_menu = gtk_menu_item_get_submenu(GTK_MENU_ITEM(history_item));
    GtkWidget* last_page = children_of(history_menu).back();
    g_object_ref(last_page);
    std::vector<MenuItem> same { MenuItem::action("history-show-all", "Show All History") };
    for (int i = 0; i < 3; ++i)
        same.push_back(MenuItem::action("history-open-" + std::to_string(i), "Page " + std::to_string(i)));
    ASSERT_TRUE(platform->set_submenu_items("history-menu", same).ok());
    EXPECT_EQ(gtk_widget_get_parent(last_page), history_menu);
    // A changed title is a change: the items are built again.
    same.back().text = "Page 2, renamed";
    ASSERT_TRUE(platform->set_submenu_items("history-menu", same).ok());
    EXPECT_EQ(gtk_widget_get_parent(last_page), nullptr);
    EXPECT_STREQ(gtk_menu_item_get_label(GTK_MENU_ITEM(children_of(history_menu).back())), "Page 2, renamed");
    g_object_unref(last_page);
}

// New items for a menu the user has open (a page visited while the History menu is down) wait
// until it closes: rebuilt under the pointer, the menu dropped the click meant for its item.
// What it shows meanwhile, a folder's lazily made "More" included, is still the old items.
TEST_F(GtkMenusTest, AMenuOpenUnderThePointerKeepsItsItemsUntilItCloses)
{
    auto history = [](const std::string& newest) {
        return std::vector<MenuItem> {
            MenuItem::action("history-show-all", "Show All History"),
            MenuItem::submenu("bookmark-folder-big", "Big", bookmarks(400)),
            MenuItem::action("history-open-1", newest),
        };
    };
    ASSERT_TRUE(platform->set_application_menu({ MenuItem::submenu("history-menu", "History", history("Old")) }).ok());
    ASSERT_TRUE(platform->create_window({ .label = "main", .title = "menus", .width = 800, .height = 600 }).ok());
    std::vector<std::string> activated;
    platform->set_menu_handler([&](const std::string& id) { activated.push_back(id); });
    GtkWidget* window = viewable_window();
    ASSERT_NE(window, nullptr);
    GtkWidget* history_item = item_labelled(find_menubar(window), "History");
    ASSERT_NE(history_item, nullptr);
    GtkWidget* history_menu = open_bar_menu(history_item);
    ASSERT_NE(history_menu, nullptr);
    GtkWidget* big_menu = open_submenu(item_labelled(history_menu, "Big"));
    GtkWidget* old_entry = item_labelled(history_menu, "Old");
    ASSERT_NE(old_entry, nullptr);

    ASSERT_TRUE(platform->set_submenu_items("history-menu", history("New")).ok());
    EXPECT_EQ(gtk_widget_get_parent(old_entry), history_menu) << "the open menu was rebuilt under the pointer";
    // Its folder's "More", made only now, lists the items it was opened with. It lies below the
    // screen's edge: the keys reach it (into the folder, to its end, open).
    auto shown = children_of(big_menu);
    ASSERT_EQ(shown.size(), 301u);
    auto selected = [&] { return gtk_menu_shell_get_selected_item(GTK_MENU_SHELL(big_menu)); };
    press_key(XK_Right);
    ASSERT_TRUE(run_loop_until([&] { return selected() != nullptr; }, kLimit));
    press_key(XK_End);
    ASSERT_TRUE(run_loop_until([&] { return selected() == shown.back(); }, kLimit));
    GtkWidget* more_menu = gtk_menu_item_get_submenu(GTK_MENU_ITEM(shown.back()));
    press_key(XK_Right);
    ASSERT_TRUE(run_loop_until([&] { return gtk_widget_get_mapped(more_menu); }, kLimit));
    auto more = children_of(more_menu);
    ASSERT_EQ(more.size(), 100u);
    EXPECT_STREQ(gtk_menu_item_get_label(GTK_MENU_ITEM(more[1])), "Bookmark 301");

    // A click on it chooses it; the menu, closed, shows the new items.
    ASSERT_TRUE(run_loop_until(
        [&] {
            if (gtk_widget_get_mapped(more_menu))
                move_pointer_to(more[1], true);
            return !activated.empty();
        },
        kLimit));
    EXPECT_EQ(activated, std::vector<std::string> { "bookmark-open-b301" });
    EXPECT_TRUE(run_loop_until([&] { return item_labelled(history_menu, "New") != nullptr; }, kLimit))
        << "the closed menu kept its old items";
    EXPECT_EQ(item_labelled(history_menu, "Old"), nullptr);
    platform->set_menu_handler(nullptr);
}

// A window brought forward (a second launch's tab) closes a menu of its bar left open: the menu
// would lie under the raised window with the bar still holding the keyboard, and the first key
// typed after it went nowhere.
TEST_F(GtkMenusTest, BringingTheWindowForwardClosesItsOpenMenu)
{
    ASSERT_TRUE(platform->set_application_menu({ MenuItem::submenu("help-menu", "Help", bookmarks(3)) }).ok());
    ASSERT_TRUE(platform->create_window({ .label = "main", .title = "menus", .width = 800, .height = 600 }).ok());
    GtkWidget* window = viewable_window();
    ASSERT_NE(window, nullptr);
    GtkWidget* menubar = find_menubar(window);
    GtkWidget* help_item = item_labelled(menubar, "Help");
    ASSERT_NE(help_item, nullptr);
    GtkWidget* help_menu = open_bar_menu(help_item);
    ASSERT_NE(help_menu, nullptr);
    ASSERT_TRUE(platform->focus_window("main").ok());
    EXPECT_TRUE(run_loop_until([&] { return !gtk_widget_get_mapped(help_menu); }, kLimit)) << "the menu stayed open";
    EXPECT_EQ(gtk_menu_shell_get_selected_item(GTK_MENU_SHELL(menubar)), nullptr) << "the bar kept its item chosen";
    EXPECT_EQ(gtk_grab_get_current(), nullptr) << "the bar kept the keyboard";
}

// A message with a word longer than any line (a page's link) keeps the dialog a readable
// width: the word breaks between characters.
TEST_F(GtkMenusTest, AMessageWithAVeryLongWordStaysReadablyNarrow)
{
    MessageDialogOptions options;
    options.title = "Open link in Other?";
    options.text = "This page wants to open a link in Other:\n\nhttps://site.example/" + std::string(5000, 'a');
    options.confirm_label = "Open in Other";
    options.cancel_label = "Cancel";
    std::optional<bool> answer;
    platform->show_message_dialog(options, [&](bool agreed) { answer = agreed; });
    GtkWidget* dialog = nullptr;
    ASSERT_TRUE(run_loop_until(
        [&] {
            GList* toplevels = gtk_window_list_toplevels();
            for (GList* it = toplevels; it; it = it->next)
                if (GTK_IS_MESSAGE_DIALOG(it->data) && gtk_widget_get_mapped(GTK_WIDGET(it->data)))
                    dialog = GTK_WIDGET(it->data);
            g_list_free(toplevels);
            return dialog != nullptr;
        },
        kLimit));
    EXPECT_LE(gtk_widget_get_allocated_width(dialog), 900);
    gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
    ASSERT_TRUE(run_loop_until([&] { return answer.has_value(); }, kLimit));
    EXPECT_FALSE(*answer);
}

} // namespace
