// The application menu on the headless platform: installed at start-up, items forwarded to
// the focused browser window only, History and Bookmarks rebuilt from the database.

#include "services/menu.h"
#include "setup.h"

#include "services/history.h"
#include "core/main_thread.h"
#include "platform/headless/headless_platform.h"
#include "platform/menu_model.h"

#include "browser/shortcuts.h"
#include "core/files.h"
#include "services/capture.h"
#include "session.h"
#include "support/checkout_paths.h"

#include <cstdlib>
#include <regex>
#include <filesystem>
#include <gtest/gtest.h>

using namespace zuvo;
using namespace zuvo::platform;
namespace fs = std::filesystem;

namespace {

// Gives each test its own data folder, a headless platform and a started browser with two windows,
// "main" focused. A test then raises menu items or window events and reads back what the platform
// recorded, so no real desktop is involved.
class MenuTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the final name over the X characters in place, so it needs this writable
        // string; root is taken from it afterwards, not from the template.
        std::string pattern = (fs::temp_directory_path() / "zuvo-menu-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root = pattern;
        // The old value is copied before setenv below, which may invalidate the pointer getenv
        // returned. TearDown puts it back, so the changed variable doesn't outlive the test.
        if (const char* old = std::getenv("XDG_DATA_HOME"))
            old_xdg = old;
        ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
        ::unsetenv("ZUVO_DATABASE_PATH");
        reset_main_thread_for_tests();
        app = std::make_unique<HeadlessPlatform>(PlatformOptions { root / "web", root / "cache", false });
        // Built on app and state, so both must exist first. TearDown goes the other way and drops
        // browser before app.
        browser = std::make_unique<BrowserApp>(*app, state);
        // What start prints is held back and appears only in the assertion message. The capture is
        // ended before the status is checked, so a failed start doesn't leave stderr redirected.
        testing::internal::CaptureStderr();
        auto status = browser->start(std::optional<LaunchRequest>());
        const auto err = testing::internal::GetCapturedStderr();
        // An empty status counts as success here: value_or(0) turns it into 0, and only a value
        // other than 0 fails.
        ASSERT_EQ(status.value_or(0), 0) << err;
        ASSERT_TRUE(app->create_window({ .label = "browser-window-2" }).ok());
        // Creating the second window must not decide which one is focused, so focus is set
        // explicitly. The tests that expect events at "main" without raising a focus event depend
        // on this line.
        app->raise_window_event({ WindowEventKind::Focused, "main", {}, {} });
        // Drops what start-up and the focus event recorded, so a test begins counting from an
        // empty log.
        app->clear_requests();
    }
    void TearDown() override
    {
        (void)wait_for_session_writes(); // nothing is written into the folder as it goes
        // The browser was built on the platform, so it goes first; the folder is removed last,
        // once neither of them exists to use it.
        browser.reset();
        app.reset();
        reset_main_thread_for_tests();
        if (old_xdg)
            ::setenv("XDG_DATA_HOME", old_xdg->c_str(), 1);
        else
            ::unsetenv("XDG_DATA_HOME");
        fs::remove_all(root);
    }

    // Finds an item at whatever depth it sits, or returns null. The pointer leads into the
    // fixture's copy of the menu, which the next call to item() or children() replaces: read what
    // you need before calling again, and call again to see a change.
    MenuItem* item(const std::string& id)
    {
        menu = app->application_menu();
        return find_menu_item(menu, id);
    }
    // Flattens one submenu to pairs of id and text, so that a whole level can be compared at once.
    // A separator gets "—" in place of an id. An unknown id gives an empty list, just like an
    // empty submenu, and the call invalidates pointers from item().
    std::vector<std::pair<std::string, std::string>> children(const std::string& id)
    {
        std::vector<std::pair<std::string, std::string>> out;
        if (auto* submenu = item(id))
            for (const auto& child : submenu->children)
                out.emplace_back(child.kind == MenuItem::Kind::Separator ? "—" : child.id, child.text);
        return out;
    }
    // The events sent since the last clear_requests(), without the two change notices that
    // accompany data updates. Tests can therefore expect an exact count for a raised item.
    std::vector<HeadlessPlatform::SentEvent> menu_events()
    {
        std::vector<HeadlessPlatform::SentEvent> out;
        for (auto& event : app->events())
            if (event.name != "browser://history-changed" && event.name != "browser://tabs-changed")
                out.push_back(event);
        return out;
    }

    fs::path root;
    // Empty when the variable was not set at all, in which case TearDown unsets it again instead
    // of leaving an empty value behind.
    std::optional<std::string> old_xdg;
    std::unique_ptr<HeadlessPlatform> app;
    // Declared before browser, so it is destroyed after it: members go in reverse order of
    // declaration.
    BrowserState state;
    std::unique_ptr<BrowserApp> browser;
    // Backs the pointers item() returns. Its name doesn't get in the way of
    // menu::refresh_bookmarks_menu in the tests, because a name before :: is looked up among
    // namespaces and types, not variables.
    std::vector<MenuItem> menu;
};

// Reads the menu as start-up left it, without raising an item, so it pins the defaults the other
// tests start from.
TEST_F(MenuTest, StartupInstallsTheBarWithLinuxItemsAndAccelerators)
{
    std::vector<std::string> titles;
    for (const auto& top : app->application_menu())
        titles.push_back(top.text);
    EXPECT_EQ(titles,
              (std::vector<std::string> { "Zuvo", "File", "Tabs", "Edit", "View", "Bookmarks", "History", "Help" }));

    // An empty accelerator means that the item shows no key; the text is compared whole, including
    // the "…" of items that have one.
    struct Case {
        const char* id;
        const char* text;
        const char* accelerator;
    };
    for (const auto& c : std::vector<Case> {
             { "open-settings", "Settings…", "CmdOrCtrl+," },
             { "shortcut-new-tab", "New Tab", "CmdOrCtrl+T" },
             { "shortcut-reopen-closed-tab", "Reopen Closed Tab", "CmdOrCtrl+Shift+T" },
             { "shortcut-next-tab", "Next Tab", "Ctrl+Tab" },
             { "shortcut-previous-tab-safari", "Previous Tab (Safari)", "CmdOrCtrl+Shift+[" },
             { "shortcut-open-in-browser", "Open in Another Browser…", "" },
             { "shortcut-focus-address", "Focus Address Bar", "CmdOrCtrl+L" },
             { "zoom-in", "Zoom In", "CmdOrCtrl+Shift+=" },
             { "zoom-reset", "Actual Size", "CmdOrCtrl+0" },
             { "show-shortcuts", "Show Shortcuts", "" },
         }) {
        auto* found = item(c.id);
        ASSERT_NE(found, nullptr) << c.id;
        EXPECT_EQ(found->text, c.text) << c.id;
        EXPECT_EQ(found->accelerator, c.accelerator) << c.id;
        EXPECT_TRUE(found->enabled) << c.id;
    }
    // No Hide items on Linux: the first menu ends in a separator and Quit.
    auto app_menu = app->application_menu().front().children;
    ASSERT_EQ(app_menu.size(), 5u);
    // Quit is recognised by its standard role and not by an id of its own.
    EXPECT_EQ(app_menu.back().standard, StandardItem::Quit);
    // Left is the position checked before a window has chosen one; later tests take it as their
    // starting point.
    ASSERT_NE(item("tab-position-left"), nullptr);
    EXPECT_TRUE(item("tab-position-left")->checked);
    EXPECT_FALSE(item("tab-position-top")->checked);

    // Start-up's first refresh filled the two database menus.
    EXPECT_EQ(children("bookmarks-menu"),
              (std::vector<std::pair<std::string, std::string>> { { "import-bookmarks", "Import Bookmarks…" },
                                                                  { "export-bookmarks", "Export Bookmarks…" } }));
    // With no visits yet there are just the two fixed items and no separator. The separator comes
    // with the first visit, which is why later tests find history entries from index 3 on.
    EXPECT_EQ(children("history-menu"),
              (std::vector<std::pair<std::string, std::string>> { { "history-show-all", "Show All History" },
                                                                  { "clear-history", "Clear History…" } }));
}

// Window 2 is focused although "main" exists too, so an event sent to both, or to "main" by
// default, would show up in the count or the label.
TEST_F(MenuTest, ItemsSendTheirEventToTheFocusedWindowOnly)
{
    struct Case {
        const char* id;
        const char* event;
        const char* payload;
    };
    // Payloads are JSON text: a string keeps its quotes and an event without data carries null.
    // The tab position payload also names its window. A doubled "shortcut-" prefix still yields
    // the plain word "reload".
    for (const auto& c : std::vector<Case> {
             { "shortcut-new-tab", "browser://shortcut", R"("new-tab")" },
             { "shortcut-next-tab", "browser://shortcut", R"("next-tab")" },
             { "shortcut-shortcut-reload", "browser://shortcut", R"("reload")" },
             { "open-settings", "browser://open-settings", "null" },
             { "history-show-all", "browser://show-history", "null" },
             { "clear-history", "browser://clear-history-request", "null" },
             { "show-shortcuts", "browser://show-shortcuts", "null" },
             { "tab-position-top", "browser://tab-position-menu",
               R"({"position":"top","windowLabel":"browser-window-2"})" },
         }) {
        // Focus comes before the clearing, so that whatever the focus change itself records isn't
        // counted with the item's event.
        app->raise_window_event({ WindowEventKind::Focused, "browser-window-2", {}, {} });
        app->clear_requests();
        app->raise_menu_item(c.id);
        auto sent = menu_events();
        ASSERT_EQ(sent.size(), 1u) << c.id;
        EXPECT_EQ(sent[0].label, "browser-window-2") << c.id;
        EXPECT_EQ(sent[0].name, c.event) << c.id;
        EXPECT_EQ(sent[0].payload_json, c.payload) << c.id;
    }
    // The last case above raised the top position, so the check must have moved there from left,
    // not merely been added.
    EXPECT_TRUE(item("tab-position-top")->checked);
    EXPECT_FALSE(item("tab-position-left")->checked);

    // Unknown ids, a bad position word and folders send nothing.
    app->clear_requests();
    // These ids begin like real ones but break off or continue wrongly: a position that doesn't
    // exist, a folder, a history prefix with no number, and a number with a letter after it.
    for (const char* id : { "tab-position-middle", "bookmark-folder-1", "history-open-", "history-open-1x", "nope" })
        app->raise_menu_item(id);
    EXPECT_TRUE(menu_events().empty());
    // The rejected "tab-position-middle" must also leave the check where it was.
    EXPECT_TRUE(item("tab-position-top")->checked);
}

TEST_F(MenuTest, ShortcutsThatOpenAFieldGiveTheInterfaceTheKeyboardBeforeTheEvent)
{
    // An accelerator fires while a page may hold the keyboard: the field the interface focuses
    // only gets the typing when its view holds the keyboard first.
    struct Case {
        const char* id;
        bool focuses;
    };
    for (const auto& c : std::vector<Case> {
             { "shortcut-focus-address", true },
             { "shortcut-find", true },
             { "shortcut-new-tab", true },
             { "shortcut-new-private-tab", true },
             { "shortcut-reload", false },
             { "shortcut-next-tab", false },
             { "shortcut-close-tab", false },
         }) {
        app->raise_window_event({ WindowEventKind::Focused, "browser-window-2", {}, {} });
        app->clear_requests();
        app->raise_menu_item(c.id);
        // Keeps just the two operations of interest, in the order the platform received them.
        // Comparing the whole list checks the order and also that no second window was focused or
        // sent an event.
        std::vector<std::string> order;
        for (const auto& request : app->requests())
            if (request.op == "focus_view" || request.op == "emit_event")
                order.push_back(request.op + " " + request.label);
        const std::vector<std::string> expected = c.focuses
            ? std::vector<std::string> { "focus_view browser-window-2", "emit_event browser-window-2" }
            : std::vector<std::string> { "emit_event browser-window-2" };
        EXPECT_EQ(order, expected) << c.id;
    }
}

// Ties three things together: the checked-in key list, the shortcut table in the program, and the
// accelerators on the installed menu. A key changed in one place alone fails here.
TEST_F(MenuTest, TheMenusKeysAndTheInterfacesKeyListAreOneTable)
{
    // The interface's key handler and its Keyboard Shortcuts page read this file.
    const auto path = std::string(ZUVO_SOURCE_DIR) + "/ui/src/shortcuts/keys.json";
    auto checked_in = read_file(path);
    ASSERT_TRUE(checked_in.ok()) << checked_in.message();
    // Compared with EXPECT_TRUE so that a difference prints the instructions below instead of both
    // complete texts.
    EXPECT_TRUE(*checked_in == shortcut_list_text())
        << path << " differs from the shortcut table in src/browser/shortcuts.cpp; rewrite it with\n"
        << "  cmake --build build --target update_shortcut_list\n"
        << "and commit it with the table.";

    // Every key bound here is on its menu item, shown or answered unseen; the next and
    // previous tab items take this desktop's Page Down and Page Up as well.
    struct Case {
        const char* id;
        const char* shown;
        std::vector<std::string> more;
    };
    // The accelerator field holds the one key shown beside the item, and more_accelerators the
    // keys that work without being shown. An empty list here asserts that there are no such extra
    // keys.
    for (const auto& c : std::vector<Case> {
             { "shortcut-next-tab", "Ctrl+Tab", { "Ctrl+PageDown" } },
             { "shortcut-previous-tab", "Ctrl+Shift+Tab", { "Ctrl+PageUp" } },
             { "shortcut-next-tab-mac", "CmdOrCtrl+Alt+Right", {} },
             { "shortcut-go-back", "Alt+Left", {} },
             { "shortcut-go-forward", "Alt+Right", {} },
             { "zoom-out", "CmdOrCtrl+-", {} },
         }) {
        auto* found = item(c.id);
        ASSERT_NE(found, nullptr) << c.id;
        EXPECT_EQ(found->accelerator, c.shown) << c.id;
        EXPECT_EQ(found->more_accelerators, c.more) << c.id;
    }
    std::size_t bound = 0;
    for (const auto& key : shortcut_keys()) {
        // Keys bound on the Mac alone have no place on this platform's menu, so they are neither
        // looked up nor counted.
        if (key.platforms == KeyPlatforms::Mac)
            continue;
        auto* found = item(std::string(key.menu_item));
        ASSERT_NE(found, nullptr) << key.menu_item;
        // A key may be the shown one or one of the unseen ones; either place satisfies the table.
        const bool on_item = found->accelerator == key.accelerator
            || std::find(found->more_accelerators.begin(), found->more_accelerators.end(), key.accelerator)
                != found->more_accelerators.end();
        EXPECT_TRUE(on_item) << key.menu_item << " " << key.accelerator;
        ++bound;
    }
    // Counts keys, not items, so an item with two table rows counts twice. The fixed number keeps
    // the loop from passing on a table that has lost rows; adding or removing a binding for this
    // platform means changing it.
    EXPECT_EQ(bound, 21u);
}

TEST_F(MenuTest, NothingHappensWithoutAFocusedBrowserWindow)
{
    // "main" was the focused window since SetUp, so after this no browser window has the focus and
    // an item has no target.
    app->raise_window_event({ WindowEventKind::Unfocused, "main", {}, {} });
    app->clear_requests();
    for (const char* id : { "shortcut-new-tab", "open-settings", "show-about", "zoom-in", "tab-position-right" })
        app->raise_menu_item(id);
    EXPECT_TRUE(menu_events().empty());
    // The About item answers with a dialog and not an event, so the event check alone would miss
    // it.
    EXPECT_TRUE(app->message_dialogs().empty());
    EXPECT_TRUE(item("tab-position-left")->checked);
}

TEST_F(MenuTest, HistoryMenuFillsAfterAVisitAndOpensIt)
{
    // The address a.test is visited twice with a blank title around one visit to b.test. The
    // second visit moves the existing entry to the front instead of adding another.
    services::record_history_visit(*app, state, "https://a.test/", "   ");
    services::record_history_visit(*app, state, "https://b.test/", "Bee");
    services::record_history_visit(*app, state, "https://a.test/", "  ");
    auto items = children("history-menu");
    // Two fixed items, the separator, and one entry for each of the two addresses: 2 + 1 + 2 = 5.
    ASSERT_EQ(items.size(), 5u);
    EXPECT_EQ(items[2].first, "—");
    EXPECT_EQ(items[3].second, "https://a.test/"); // a blank title shows the address, newest first
    EXPECT_EQ(items[4].second, "Bee");

    // What follows the prefix is the entry's row number. It is sent back with a plus sign in
    // front, which the id parser accepts, and must still open b.test.
    auto row = items[4].first.substr(std::string("history-open-").size());
    app->clear_requests();
    app->raise_menu_item("history-open-+" + row);
    auto sent = menu_events();
    ASSERT_EQ(sent.size(), 1u);
    // SetUp left "main" focused, so the address goes there.
    EXPECT_EQ(sent[0].label, "main");
    EXPECT_EQ(sent[0].name, "browser://open-url-from-menu");
    EXPECT_EQ(sent[0].payload_json, R"("https://b.test/")");
}

TEST_F(MenuTest, HistoryItemsShowAtMostEightyCharacters)
{
    // The change of letter after forty makes a wrong cut visible in the compared text, not just in
    // its length.
    const std::string eighty = std::string(40, 'a') + std::string(40, 'b');
    // "é" takes two bytes in UTF-8, so this is 100 characters in 200 bytes. The limit counts
    // characters: 80 of them are 160 bytes, and a cut at 80 bytes would show only 40.
    const std::string accented = [] {
        std::string text;
        for (int i = 0; i < 100; ++i)
            text += "\u00e9";
        return text;
    }();
    struct Case {
        const char* name;
        std::string url;
        std::string title;
        std::string shown;
    };
    const Case cases[] = {
        { "short title", "https://a.test/", "Short", "Short" },
        { "eighty characters", "https://a.test/", eighty, eighty },
        { "thousand characters", "https://a.test/", eighty + std::string(920, 'c'), eighty + "\u2026" },
        { "two-byte characters", "https://a.test/", accented, accented.substr(0, 160) + "\u2026" },
        { "long address for a blank title", "https://a.test/" + std::string(2000, 'p'), " ",
          ("https://a.test/" + std::string(2000, 'p')).substr(0, 80) + "\u2026" },
    };
    for (const auto& c : cases) {
        services::record_history_visit(*app, state, c.url, c.title);
        auto items = children("history-menu");
        // The newest entry is at index 3, after the two fixed items and the separator. The first
        // four cases revisit one address and so retitle one entry, hence a minimum and not an
        // exact count.
        ASSERT_GE(items.size(), 4u) << c.name;
        EXPECT_EQ(items[3].second, c.shown) << c.name;
    }
}

TEST_F(MenuTest, EachChangeRebuildsOnlyTheMenuOfItsData)
{
    // Lists the submenus replaced since the last clear_requests(), in order. Comparing the whole
    // list catches a needless rebuild of the other menu as well as a second rebuild of the right
    // one.
    auto rebuilt = [&] {
        std::vector<std::string> out;
        for (const auto& request : app->requests("set_submenu_items"))
            out.push_back(request.label);
        return out;
    };
    const std::vector<std::string> history_only { "history-menu" };
    const std::vector<std::string> bookmarks_only { "bookmarks-menu" };

    app->clear_requests();
    services::record_history_visit(*app, state, "https://a.test/", "A");
    EXPECT_EQ(rebuilt(), history_only) << "a visit";
    app->clear_requests();
    services::update_history_entry_title(*app, state, "https://a.test/", "Retitled");
    EXPECT_EQ(rebuilt(), history_only) << "a title change";
    EXPECT_EQ(children("history-menu").back().second, "Retitled");

    // Commands finish asynchronously, so the platform is run until the outcome settles. The
    // outcome's mutex is held while its result is read, and the error text goes into the failure
    // message.
    auto invoke = [&](const std::string& command, const std::string& args) {
        auto outcome = app->invoke("main", command, args);
        EXPECT_TRUE(app->run_until([&] { return outcome->settled(); }));
        std::lock_guard lock(outcome->mutex);
        EXPECT_TRUE(outcome->ok.value_or(false)) << command << ": " << outcome->text;
    };
    app->clear_requests();
    invoke("save_bookmarks",
           R"({"bookmarks":[{"type":"bookmark","id":"b1","title":"One","url":"https://one.test/"}]})");
    EXPECT_EQ(rebuilt(), bookmarks_only) << "a bookmark save";
    // Bookmarks stand ahead of Import and Export, so the single saved one comes first, with its
    // own id behind the prefix.
    EXPECT_EQ(children("bookmarks-menu").front(), (std::pair<std::string, std::string> { "bookmark-open-b1", "One" }));
    app->clear_requests();
    invoke("clear_history", "{}");
    EXPECT_EQ(rebuilt(), history_only) << "clearing the history";
}

// However many top-level bookmarks there are, the menu's own items keep their places at the
// end of a level that fits the platform's bound; the bookmarks past it go under "More".
TEST_F(MenuTest, ImportAndExportStayInPlaceWhenTheBookmarksOverflowTheLevel)
{
    const std::pair<std::string, std::string> separator { "—", "" };
    const std::pair<std::string, std::string> import { "import-bookmarks", "Import Bookmarks…" };
    const std::pair<std::string, std::string> exporting { "export-bookmarks", "Export Bookmarks…" };
    // A separator, Import and Export take three places beside the bookmarks, so 297 bookmarks need
    // 300 places and 298 need 301. The larger counts put many bookmarks under "More".
    for (const std::size_t count : { std::size_t(297), std::size_t(298), std::size_t(400), std::size_t(5000) }) {
        std::vector<BookmarkNode> tree;
        for (std::size_t i = 0; i < count; ++i)
            tree.push_back(BookmarkNode::bookmark("b" + std::to_string(i), "B" + std::to_string(i), "https://b.test/"));
        {
            // Saved straight into the database and not through the command, so the test has to ask
            // for the rebuild itself. The block releases the database lock before that rebuild
            // reads the bookmarks.
            auto db = state.database.lock();
            ASSERT_TRUE((*db)->save_bookmarks(tree).ok());
        }
        ASSERT_TRUE(menu::refresh_bookmarks_menu(*app, state).ok());
        auto shown = children("bookmarks-menu");
        ASSERT_EQ(shown.size(), std::min<std::size_t>(count + 3, kMenuLevelItems)) << count;
        EXPECT_EQ(shown[shown.size() - 3], separator) << count;
        EXPECT_EQ(shown[shown.size() - 2], import) << count;
        EXPECT_EQ(shown.back(), exporting) << count;
        // Everything fits, so there is no "More" and the last bookmark sits directly before the
        // separator, at index count - 1.
        if (count + 3 <= kMenuLevelItems) {
            EXPECT_EQ(shown[count - 1].first, "bookmark-open-b" + std::to_string(count - 1));
            continue;
        }
        // Every bookmark is still there, in order: first the level, then "More".
        const std::size_t kept = kMenuLevelItems - 4;
        // An overflowing level gives up four places: "More", the separator, Import and Export.
        // With a level of 300, bookmarks 0 to 295 stay and index 296 is "More"; of 400 bookmarks,
        // the other 104 go below it.
        EXPECT_EQ(shown[kept - 1].first, "bookmark-open-b" + std::to_string(kept - 1)) << count;
        EXPECT_EQ(shown[kept], (std::pair<std::string, std::string> { "bookmarks-more", "More" })) << count;
        auto more = children("bookmarks-more");
        // "More" holds the whole rest in one level, starting with the first bookmark that didn't
        // fit, so none is lost or repeated at the boundary.
        ASSERT_EQ(more.size(), count - kept) << count;
        EXPECT_EQ(more.front().first, "bookmark-open-b" + std::to_string(kept));
        EXPECT_EQ(more.back().first, "bookmark-open-b" + std::to_string(count - 1));
    }
}

TEST_F(MenuTest, AFolderChainThousandsDeepBuildsWithoutRecursion)
{
    // Built from the innermost folder out, so that the test itself does not recurse.
    constexpr int kDepth = 5000;
    BookmarkNode chain = BookmarkNode::bookmark("leaf", "Leaf", "https://leaf.test/");
    // Counts down so that f5000 holds the leaf and f1 ends up outermost. Moving the chain into its
    // new parent avoids copying the growing tree at each step.
    for (int depth = kDepth; depth >= 1; --depth) {
        std::vector<BookmarkNode> inner;
        inner.push_back(std::move(chain));
        chain = BookmarkNode::folder("f" + std::to_string(depth), "Folder " + std::to_string(depth), std::move(inner));
    }
    {
        auto db = state.database.lock();
        ASSERT_TRUE((*db)->save_bookmarks({ chain }).ok());
    }
    ASSERT_TRUE(menu::refresh_browser_menus(*app, state).ok());

    auto* level = item("bookmark-folder-f1");
    ASSERT_NE(level, nullptr);
    int depth = 1;
    // Follows the first child down while it is a submenu. The pointer walks inside the fixture's
    // menu copy, so item() must not be called until the loop is done.
    while (!level->children.empty() && level->children.front().kind == MenuItem::Kind::Submenu) {
        level = &level->children.front();
        ++depth;
    }
    // The tree read back nests as deep as the database allows; the folders below that are
    // kept, empty, in the deepest one, each followed by what it held, down to the leaf.
    EXPECT_GE(depth, 100);
    // depth counts f1 itself as 1, so the bound admits f1 and kMaxBookmarkFolderDepth folders
    // below it.
    EXPECT_LE(depth, static_cast<int>(kMaxBookmarkFolderDepth) + 1);
    // The innermost folder and the leaf lie far beyond that depth in the saved chain, yet both
    // must still be found in the menu.
    ASSERT_NE(item("bookmark-folder-f" + std::to_string(kDepth)), nullptr);
    ASSERT_NE(item("bookmark-open-leaf"), nullptr);
    // Opening the innermost bookmark works like any other.
    app->clear_requests();
    app->raise_menu_item("bookmark-open-leaf");
    ASSERT_EQ(menu_events().size(), 1u);
    EXPECT_EQ(menu_events()[0].payload_json, R"("https://leaf.test/")");
}

TEST_F(MenuTest, SyncTabPositionChecksOnlyForTheFocusedWindow)
{
    // Returns the command's result as text, with "error: " in front when it failed or has no
    // result, so one comparison covers both the status and the message. A command that succeeds
    // without a value gives "null".
    auto invoke = [&](const std::string& caller, const std::string& position) {
        auto outcome = app->invoke(caller, "sync_tab_position_menu", R"({"position":")" + position + R"("})");
        EXPECT_TRUE(app->run_until([&] { return outcome->settled(); }));
        std::lock_guard lock(outcome->mutex);
        return (outcome->ok.value_or(false) ? "" : "error: ") + outcome->text;
    };
    // An unsupported word is refused with a message, unlike the menu item of the same kind, which
    // is silently ignored.
    EXPECT_EQ(invoke("main", "middle"), "error: Unsupported tab position");
    EXPECT_EQ(invoke("browser-window-2", "right"), "null");
    EXPECT_TRUE(item("tab-position-left")->checked); // stored only: main is focused
    EXPECT_EQ(invoke("main", "bottom"), "null");
    // The focused window's own change shows at once, without a new focus event, and takes the
    // check away from left.
    EXPECT_TRUE(item("tab-position-bottom")->checked);
    EXPECT_FALSE(item("tab-position-left")->checked);
}

// Here the focus moves while the stored positions stay, the reverse of the test above: each
// window's choice must come back when it is focused again.
TEST_F(MenuTest, TabPositionChecksFollowTheFocusedWindow)
{
    auto invoke = [&](const std::string& caller, const std::string& position) {
        auto outcome = app->invoke(caller, "sync_tab_position_menu", R"({"position":")" + position + R"("})");
        EXPECT_TRUE(app->run_until([&] { return outcome->settled(); }));
    };
    // Different positions for the two windows, neither of them the default, so a check that failed
    // to follow the focus can't pass by chance.
    invoke("main", "top");
    invoke("browser-window-2", "right");
    struct Case {
        const char* focused;
        const char* checked;
    };
    for (const auto& c : std::vector<Case> {
             { "browser-window-2", "tab-position-right" },
             { "main", "tab-position-top" },
             { "browser-window-2", "tab-position-right" },
         }) {
        app->raise_window_event({ WindowEventKind::Focused, c.focused, {}, {} });
        // Looks at the four positions together, so a check left over from the previous window
        // fails just as a missing one does.
        for (const char* id : { "tab-position-left", "tab-position-right", "tab-position-top", "tab-position-bottom" })
            EXPECT_EQ(item(id)->checked, std::string(id) == c.checked) << c.focused << " " << id;
    }
    // A window that never chose a position shows the default.
    zuvo::menu::forget_tab_position("browser-window-2");
    // Window 2 is already the focused one; raising the event again makes the menu read the
    // position anew, now that it has been forgotten.
    app->raise_window_event({ WindowEventKind::Focused, "browser-window-2", {}, {} });
    EXPECT_TRUE(item("tab-position-left")->checked);
}

TEST_F(MenuTest, AboutNamesTheVersionAndTheBuild)
{
    app->raise_menu_item("show-about");
    const auto dialogs = app->message_dialogs();
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].title, "About Zuvo");
    std::vector<std::string> lines;
    std::string line;
    std::istringstream in(dialogs[0].text);
    while (std::getline(in, line))
        lines.push_back(line);
    // regex_match needs the whole line to fit, so extra text on a line fails. The version is
    // spelled out and has to change with the program's version, while the build number, time and
    // commit are checked for their form alone.
    const std::vector<std::regex> expected {
        std::regex("Version 0\\.1\\.4"),
        std::regex("Build [0-9]+"),
        std::regex("Built [0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{3}Z"),
        std::regex("Commit ([0-9a-f]{40}|unknown)"),
    };
    // Must stop the test on a mismatch, because the loop uses the same index for both lists.
    ASSERT_EQ(lines.size(), expected.size()) << dialogs[0].text;
    for (std::size_t i = 0; i < lines.size(); ++i)
        EXPECT_TRUE(std::regex_match(lines[i], expected[i])) << lines[i];
}

TEST_F(MenuTest, HistoryTitlesOfOnlyWhiteSpaceShowTheAddress)
{
    struct Case {
        std::string title;
        bool shows_address;
    };
    // A title made up wholly of Unicode white space counts as blank, beyond ASCII spaces and tabs.
    // One other character is enough to keep it, and then its outer spaces are shown as stored, not
    // trimmed.
    const std::vector<Case> cases {
        { "\u00a0\u00a0", true }, // no-break spaces
        { "\u3000", true }, // ideographic space
        { "\u2028\t\u0085", true }, // line separator, tab, next line
        { "\u200b", false }, // zero-width space is not White_Space
        { " Kept as stored ", false },
    };
    // Each title gets an address of its own; with a shared one the visits would collapse into a
    // single entry.
    for (std::size_t i = 0; i < cases.size(); ++i)
        services::record_history_visit(*app, state, "https://t" + std::to_string(i) + ".test/", cases[i].title);
    auto items = children("history-menu");
    ASSERT_EQ(items.size(), 3 + cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        // Newest first means that the cases appear in reverse at the end of the list. With five
        // cases there are eight items: case 0 is at index 7 and case 4 at index 3.
        const auto& [id, text] = items[items.size() - 1 - i]; // newest first
        const auto url = "https://t" + std::to_string(i) + ".test/";
        EXPECT_EQ(text, cases[i].shows_address ? url : cases[i].title) << i;
    }
}

TEST_F(MenuTest, HistoryItemIdsParseStrictly)
{
    services::record_history_visit(*app, state, "https://row.test/", "Row");
    const auto items = children("history-menu");
    // The row number as the menu itself writes it; the cases below vary the text around this one
    // valid number.
    const auto row = items.back().first.substr(std::string("history-open-").size());
    struct Case {
        std::string rest;
        bool opens;
    };
    // Accepted are digits with at most one plus sign in front, leading zeros included. Spaces, a
    // line break, doubled or mixed signs, hexadecimal, an exponent and digits outside ASCII are
    // refused, as is a number too large for 64 bits.
    const std::vector<Case> cases {
        { row, true },
        { "+" + row, true },
        { "0" + row, true },
        { "+0" + row, true },
        { "+-" + row, false },
        { "-+" + row, false },
        { "++" + row, false },
        { "--" + row, false },
        { " " + row, false },
        { row + " ", false },
        { row + "\n", false },
        { "", false },
        { "+", false },
        { "-", false },
        { "0x" + row, false },
        { row + "e0", false },
        { "99999999999999999999", false },
        { "\u0661", false }, // an Arabic-Indic digit
    };
    for (const auto& c : cases) {
        app->clear_requests();
        app->raise_menu_item("history-open-" + c.rest);
        auto sent = menu_events();
        EXPECT_EQ(sent.size(), c.opens ? 1u : 0u) << "history-open-" << c.rest;
        // The count check above doesn't stop the test, so the list is tested again before its
        // first element is read.
        if (c.opens && !sent.empty()) {
            EXPECT_EQ(sent[0].payload_json, R"("https://row.test/")");
        }
    }
}

TEST_F(MenuTest, TheScreenshotItemCapturesTheActiveTabAndReportsToItsWindow)
{
    // Shortens the pause to a millisecond to keep the test quick. The setting is made without
    // naming a platform or state, so the last line of the test puts the defaults back for whatever
    // runs next.
    services::set_capture_timings({ .pause = std::chrono::milliseconds(1) });
    // Stands in for the page's script engine: a script that contains JSON.stringify gets the list
    // of numbers, others get "ok". Both replies are JSON strings, so the quotes belong to the
    // reply.
    app->set_script_responder([](const HeadlessPlatform::ScriptRequest& request) -> Result<std::string> {
        if (request.script.find("JSON.stringify") != std::string::npos)
            return std::string(R"("[800,500,400,0,0]")");
        return std::string(R"("ok")");
    });
    // The start's blank tab shows a website: a tab without an address has none to capture.
    for (auto& tab : *state.tabs.lock())
        tab.url = "https://shot.test/";
    // Gives the page views a definite size to capture; the interface's own views are left alone.
    for (const auto& label : app->view_labels()) {
        if (label.starts_with("page-")) {
            ASSERT_TRUE(app->set_view_bounds(label, { 0, 0, 800, 400 }).ok());
        }
    }
    // saved_to is what the save panel answers, and none means the user cancelled. target is the
    // window whose events are read, and dialog tells whether the outcome must also appear in a
    // message box.
    struct Case {
        const char* name;
        std::optional<std::string> focused; // none: no browser window focused, so "main"
        std::optional<std::string> saved_to;
        std::string target, outcome;
        bool dialog;
    };
    const auto shot = (root / "menu-shot.png").string();
    const std::vector<Case> cases {
        { "saved", "main", shot, "main", "Full page screenshot saved.", false },
        { "cancelled", std::nullopt, std::nullopt, "main", "Screenshot cancelled.", false },
        { "no active tab", "browser-window-2", shot, "browser-window-2", "There is no active website tab to capture",
          true },
    };
    for (const auto& c : cases) {
        // Takes the focus away first, so the cancelled case really runs without a focused window
        // and doesn't inherit "main" from the case before it.
        app->raise_window_event({ WindowEventKind::Unfocused, "main", {}, {} });
        if (c.focused)
            app->raise_window_event({ WindowEventKind::Focused, *c.focused, {}, {} });
        // Set anew each round, because the responder refers to the current case and would
        // otherwise answer for the previous one.
        app->set_save_panel_responder([&](const FileDialogOptions&) { return c.saved_to; });
        app->clear_requests();
        app->raise_menu_item("shortcut-capture-full-page");
        std::vector<std::string> statuses;
        // Called repeatedly while the platform runs, so it rebuilds the list from scratch each
        // time instead of adding the same events again. It is done at two statuses, and waits for
        // the dialog too where one is expected.
        auto collect = [&] {
            statuses.clear();
            for (const auto& event : app->events_to(c.target))
                if (event.name == "browser://capture-status")
                    statuses.push_back(event.payload_json);
            return statuses.size() >= 2 && (!c.dialog || !app->message_dialogs().empty());
        };
        ASSERT_TRUE(app->run_until(collect, std::chrono::seconds(20))) << c.name;
        // Exactly two statuses: the start and the outcome. Even the window without a website tab
        // first reports that it is capturing.
        EXPECT_EQ(statuses, (std::vector<std::string> { R"("Capturing full page…")", Json(c.outcome).dump() }))
            << c.name;
        const auto dialogs = app->message_dialogs();
        // Cancelling is reported as a status but is not an error, so it opens no dialog; the
        // missing tab does.
        ASSERT_EQ(dialogs.size(), c.dialog ? 1u : 0u) << c.name;
        if (c.dialog) {
            EXPECT_EQ(dialogs[0].title, "Full Page Screenshot");
            EXPECT_EQ(dialogs[0].text, c.outcome);
        }
    }
    // Only the first case can have written this file: the second was given no path and the third
    // had no tab to capture.
    EXPECT_TRUE(fs::exists(shot));
    services::set_capture_timings({});
}

} // namespace
