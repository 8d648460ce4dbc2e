// The access rules and caller-label rules, checked against the grants the browser is
// meant to have, written out here independently of the rule data.

#include "config/access_rules.h"
#include "config/command_names.h"
#include "config/labels.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

using namespace zuvo::config;

namespace {

// Five of these are shared with the interface; the other three also stand in kNotForInterface and
// so belong to pages alone. ResolvedTableShape counts the same five and three.
const std::set<std::string> kPageCommands = {
    "focus_browser_tab",    "get_external_browsers",   "get_tab_folders",         "open_in_external_browser",
    "open_link_in_new_tab", "open_link_in_new_window", "open_link_in_tab_folder", "sync_page_url",
};
// The exceptions to the interface's grant of every known command: one for the popup and three for
// pages. A command added to kCommandNames is expected to be open to the interface unless it is
// listed here.
const std::set<std::string> kNotForInterface
    = { "select_address_suggestion", "get_tab_folders", "open_link_in_tab_folder", "sync_page_url" };
// These are granted by exact name next to the known commands, so a neighbour such as
// "plugin:event|emit" must still be refused.
const std::set<std::string> kInterfaceShell
    = { "plugin:event|listen", "plugin:event|unlisten", "plugin:window|set_title",
        "plugin:menu|popup",   "plugin:dialog|open",    "plugin:dialog|save" };
// A subset of kInterfaceShell: the popup may listen for events but gets no title, menu or dialog
// command.
const std::set<std::string> kPopupShell = { "plugin:event|listen", "plugin:event|unlisten" };

enum class Kind { Interface, Popup, Page, Nothing };

// The label names the calling view and window_label the window that holds it. They are equal for
// an interface but differ for a popup or a page, as with "page-tab-2" inside "browser-window-3".
struct Caller {
    const char* name;
    const char* label;
    const char* window_label;
    CallOrigin origin;
    Kind grants; // which grants it should get
};

// Each row pairs a label with an origin, since a grant needs both to fit. The right label with the
// wrong origin gets nothing, as with "main" showing a website, and so does a near-miss label with
// local content. Pages are granted their commands on http, https and local content; "httpx" shows
// that the scheme must match whole and not just by its beginning.
const Caller kCallers[] = {
    { "main", "main", "main", CallOrigin::local_content(), Kind::Interface },
    { "further window", "browser-window-7", "browser-window-7", CallOrigin::local_content(), Kind::Interface },
    { "bare window prefix", "browser-window-", "browser-window-", CallOrigin::local_content(), Kind::Interface },
    { "popup", "address-suggestions-main", "main", CallOrigin::local_content(), Kind::Popup },
    { "page http any port", "page-tab-1", "main", CallOrigin::remote("http://127.0.0.1:3000/a"), Kind::Page },
    { "page http default port", "page-tab-1", "main", CallOrigin::remote("http://example.com/"), Kind::Page },
    { "page https port query fragment", "page-tab-2", "browser-window-3",
      CallOrigin::remote("https://example.com:8443/p/q?x=1#frag"), Kind::Page },
    { "page local content", "page-tab-3", "main", CallOrigin::local_content(), Kind::Page },
    { "page about:blank", "page-tab-1", "main", CallOrigin::remote("about:blank"), Kind::Nothing },
    { "page file", "page-tab-1", "main", CallOrigin::remote("file:///etc/passwd"), Kind::Nothing },
    { "page data", "page-tab-1", "main", CallOrigin::remote("data:text/html,hi"), Kind::Nothing },
    { "page ftp", "page-tab-1", "main", CallOrigin::remote("ftp://example.com/"), Kind::Nothing },
    { "page scheme-relative trick", "page-tab-1", "main", CallOrigin::remote("httpx://example.com/"), Kind::Nothing },
    { "interface showing a website", "main", "main", CallOrigin::remote("https://example.com/"), Kind::Nothing },
    { "popup showing a website", "address-suggestions-main", "main", CallOrigin::remote("http://example.com/"),
      Kind::Nothing },
    { "capital Main", "Main", "Main", CallOrigin::local_content(), Kind::Nothing },
    { "main plus suffix", "main2", "main2", CallOrigin::local_content(), Kind::Nothing },
    { "browser-window without dash", "browser-window", "browser-window", CallOrigin::local_content(), Kind::Nothing },
    { "page without dash", "pagetab-1", "main", CallOrigin::remote("https://example.com/"), Kind::Nothing },
    { "empty label", "", "", CallOrigin::local_content(), Kind::Nothing },
};

// Works out the expected answer from the sets above and the list of command names, without asking
// the rules, so that a mistake in the rule data cannot also hide in the expectation.
bool expected_grant(Kind kind, const std::string& name)
{
    bool known = false;
    // Only the interface branch needs this, because its grant is every known name minus the
    // exceptions; the popup and page grants are spelled out in full.
    for (auto n : kCommandNames)
        known |= n == name;
    switch (kind) {
    case Kind::Interface:
        return (known && !kNotForInterface.contains(name)) || kInterfaceShell.contains(name);
    case Kind::Popup:
        return name == "select_address_suggestion" || kPopupShell.contains(name);
    case Kind::Page:
        return kPageCommands.contains(name);
    case Kind::Nothing:
        return false;
    }
    // Every enumerator returns inside the switch; this gives the function a value on the remaining
    // path.
    return false;
}

// The popup's shell commands need no loop of their own, as both are already in kInterfaceShell.
// The wrong names vary case, spaces, a missing or extra letter and the empty string, so a rule
// that trims, folds case or matches by prefix would show up.
std::vector<std::string> every_name_tried()
{
    std::vector<std::string> names(kCommandNames.begin(), kCommandNames.end());
    for (const auto& n : kInterfaceShell)
        names.push_back(n);
    // Unknown and misspelled names are refused by the rules like any other ungranted name.
    for (const char* n : { "Navigate", "navigate ", " navigate", "navigat", "get_browser_state2", "no_such_command", "",
                           "plugin:event|emit", "plugin:window|close", "plugin:shell|open", "GET_HISTORY" })
        names.push_back(n);
    return names;
}

} // namespace

// Checks each caller against each name, refusals as well as grants, so a rule that is too wide
// fails here just as one that is too narrow does.
TEST(AccessRules, MatrixOfCallersAndEveryName)
{
    const auto& rules = access_rules();
    for (const auto& caller : kCallers) {
        for (const auto& name : every_name_tried()) {
            SCOPED_TRACE(std::string(caller.name) + " calling '" + name + "'");
            // The window label is passed before the view's own label. Both are strings, so
            // swapping them would compile and test something else.
            auto status = rules.check(name, caller.window_label, caller.label, caller.origin);
            if (expected_grant(caller.grants, name)) {
                EXPECT_TRUE(status.ok());
            } else {
                // Stops the whole test at the first wrong grant, since a granted status has no
                // refusal message to compare. The trace above names the caller and the command.
                ASSERT_FALSE(status.ok());
                // The name is repeated exactly as it was asked, so the empty name gives two spaces
                // after "Command".
                EXPECT_EQ(status.message(), "Command " + name + " not allowed by ACL");
            }
        }
    }
}

// Window label and origin both fit the interface here, so the refusal can only come from the view
// label. The command is not in kPageCommands either, so the page grant does not cover it.
TEST(AccessRules, WindowLabelNeverAdmitsAPageView)
{
    // A page view inside "main" is not the interface: only the view's own label counts.
    auto status = access_rules().check("navigate", "main", "page-tab-1", CallOrigin::local_content());
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.message(), "Command navigate not allowed by ACL");
}

// Sorts each command by how many rules it resolved to and which capability comes first, then
// compares the totals. A command moved between groups changes two totals, and a new one changes
// one.
TEST(AccessRules, ResolvedTableShape)
{
    const auto& table = access_rules().table();
    std::size_t interface_only = 0, shared = 0, pages_only = 0, popup = 0;
    for (auto name : kCommandNames) {
        auto it = table.find(name);
        // Stops before the iterator is read, since a name without an entry gives end().
        ASSERT_NE(it, table.end()) << name;
        const auto& rules = it->second;
        if (rules.size() == 1 && rules[0].capability == "main-capability")
            ++interface_only;
        else if (rules.size() == 4)
            ++shared;
        else if (rules.size() == 3 && rules[0].capability == "browser-pages-capability")
            ++pages_only;
        else if (rules.size() == 1 && rules[0].capability == "address-suggestions-capability")
            ++popup;
        else
            ADD_FAILURE() << name << " has an unexpected set of rules";
    }
    // The totals add up to 57, one for each entry in kCommandNames, so adding or removing a
    // command means changing one of them.
    EXPECT_EQ(interface_only, 48u);
    EXPECT_EQ(shared, 5u);
    EXPECT_EQ(pages_only, 3u);
    EXPECT_EQ(popup, 1u);
    // The full-page screenshot is an interface command like the others.
    EXPECT_TRUE(access_rules().check("save_full_page_screenshot", "main", "main", CallOrigin::local_content()).ok());
}

TEST(AccessRules, GlobPatterns)
{
    // A pattern must cover the whole label, case and spaces included, and a star may stand for
    // nothing. In "aXbYbZc" the stars can take "X" and "YbZ", so "a*b*c" matches; in "aXbYc d" the
    // text " d" is left after the last c, so it does not.
    struct Case {
        const char* pattern;
        const char* label;
        bool matches;
    } cases[] = {
        { "main", "main", true },
        { "main", "main ", false },
        { "main", "Main", false },
        { "browser-window-*", "browser-window-", true },
        { "browser-window-*", "browser-window-12", true },
        { "browser-window-*", "browser-window", false },
        { "page-*", "page-", true },
        { "page-*", "xpage-1", false },
        { "*", "", true },
        { "a*b*c", "aXbYbZc", true },
        { "a*b*c", "aXbYc d", false },
        { "address-suggestions-*", "address-suggestions-page-1", true },
    };
    for (const auto& c : cases)
        EXPECT_EQ(label_glob_matches(c.pattern, c.label), c.matches) << c.pattern << " ~ " << c.label;
}

// A pattern with a fixed host must fail to compile instead of being accepted and matched in some
// looser way.
TEST(AccessRules, RemotePatternsCompileOnlyTheShippedForm)
{
    EXPECT_TRUE(RemoteUrlPattern::compile("http://*:*/*").ok());
    EXPECT_FALSE(RemoteUrlPattern::compile("http://example.com/*").ok());
    auto https = RemoteUrlPattern::compile("https://*:*/*").value();
    // The colons inside the brackets belong to the host; only the one after them starts the port.
    EXPECT_TRUE(https.matches("https://[::1]:8443/"));
    // The scheme is compared without regard to case, and an address with neither port nor path
    // still matches the two stars.
    EXPECT_TRUE(https.matches("HTTPS://example.com"));
    EXPECT_TRUE(https.matches("https://user:pw@example.com/"));
    EXPECT_FALSE(https.matches("http://example.com/"));
    // The star for the host does not accept an empty one, and the next address but one lacks the
    // slashes that introduce a host.
    EXPECT_FALSE(https.matches("https:///nohost"));
    EXPECT_FALSE(https.matches("https:example.com"));
}

// No label in the table is of more than one kind, and each prefix needs its dash: "page-" is a
// page label while "page" is nothing. What follows the dash is not examined, so
// "browser-window-anything" counts as much as "browser-window-3".
TEST(CallerLabels, Rules)
{
    struct Case {
        const char* label;
        bool trusted, page, popup;
        const char* owner; // nullptr: none
    } cases[] = {
        { "main", true, false, false, nullptr },
        { "browser-window-", true, false, false, nullptr },
        { "browser-window-3", true, false, false, nullptr },
        { "browser-window-anything", true, false, false, nullptr },
        { "Main", false, false, false, nullptr },
        { "main ", false, false, false, nullptr },
        { " main", false, false, false, nullptr },
        { "mainx", false, false, false, nullptr },
        { "browser-window", false, false, false, nullptr },
        { "browser-windows", false, false, false, nullptr },
        { "Browser-window-1", false, false, false, nullptr },
        { "page-", false, true, false, nullptr },
        { "page-tab-4", false, true, false, nullptr },
        { "page", false, false, false, nullptr },
        { "Page-tab-4", false, false, false, nullptr },
        { "address-suggestions-", false, false, true, "" },
        { "address-suggestions-main", false, false, true, "main" },
        { "address-suggestions-page-tab-1", false, false, true, "page-tab-1" },
        { "address-suggestions", false, false, false, nullptr },
        { "", false, false, false, nullptr },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(is_trusted_ui_label(c.label), c.trusted);
        EXPECT_EQ(is_page_label(c.label), c.page);
        EXPECT_EQ(is_address_suggestions_label(c.label), c.popup);
        // The owner is whatever follows the prefix, even when it is not a window's label:
        // "address-suggestions-page-tab-1" gives "page-tab-1".
        auto owner = suggestion_popup_owner(c.label);
        // A null owner means no answer at all, while "" means an answer that is empty, as for the
        // bare "address-suggestions-".
        if (c.owner) {
            ASSERT_TRUE(owner.has_value());
            EXPECT_EQ(*owner, c.owner);
        } else {
            EXPECT_FALSE(owner.has_value());
        }
    }
    EXPECT_EQ(page_tab_id("page-tab-9"), std::optional<std::string_view>("tab-9"));
    // The bare prefix is still a page label, so it gives an empty id; only a label without the
    // prefix gives none.
    EXPECT_EQ(page_tab_id("page-"), std::optional<std::string_view>(""));
    EXPECT_FALSE(page_tab_id("main").has_value());
}
