// Netscape bookmark files: entity and attribute reading, the exact export text, import of
// real exports from other browsers, and round trips of hostile titles.

#include "browser/bookmarks_html.h"
#include "support/checkout_paths.h"
#include "temp_directory.h"

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "support/icon_samples.h"

#include <gtest/gtest.h>

using namespace zuvo;

namespace {

// A copy as the browser makes it: a small PNG.
const std::string png = zuvo::testing::data_url("image/png", zuvo::testing::sample_png(16, 16));

// "b" for a bookmark, "F(title)[children]" for a folder.
std::string shape(const std::vector<BookmarkNode>& nodes)
{
    // Bookmark titles are left out, but folder titles, nesting and order count. A folder X with
    // two bookmarks, followed by a single bookmark, gives "F(X)[b b] b"; an empty folder gives
    // "F(X)[]".
    std::string out;
    for (const auto& node : nodes) {
        if (!out.empty())
            out += ' ';
        out += node.is_folder() ? "F(" + node.title + ")[" + shape(node.children) + "]" : "b";
    }
    return out;
}

// The tree without ids, to compare trees made at different times.
std::vector<BookmarkNode> without_ids(std::vector<BookmarkNode> nodes)
{
    // Works on its own copy of the tree, so the caller's ids stay as they are.
    for (auto& node : nodes) {
        node.id.clear();
        node.children = without_ids(std::move(node.children));
    }
    return nodes;
}

// Collects the bookmarks in document order, going into a folder where it stands, and leaves the
// folders themselves out. The pointers refer to the caller's nodes, so that tree must outlive the
// result and must not be changed meanwhile.
std::vector<const BookmarkNode*> bookmarks_of(const std::vector<BookmarkNode>& nodes)
{
    std::vector<const BookmarkNode*> out;
    for (const auto& node : nodes) {
        if (!node.is_folder()) {
            out.push_back(&node);
            continue;
        }
        for (auto* child : bookmarks_of(node.children))
            out.push_back(child);
    }
    return out;
}

// Gives a test a database of its own in a temporary directory. Tests that need storage go through
// `db`, while the parser tests call parse_bookmarks_html without it.
class BookmarkFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto opened = BrowserDatabase::open(dir.file("browser.sqlite"));
        // A fatal failure here keeps GoogleTest from running the test body, which would otherwise
        // use an empty `db`.
        ASSERT_TRUE(opened.ok()) << opened.message();
        db.emplace(std::move(opened).value());
    }
    // The children of the "Imported Bookmarks" folder that one import added.
    std::vector<BookmarkNode> import(const std::string& html)
    {
        auto tree = db->import_bookmarks_html(html);
        // EXPECT and not ASSERT, because ASSERT returns without a value and this method has to
        // return one. After a failure it gives an empty list, so callers check the size before
        // they index.
        EXPECT_TRUE(tree.ok()) << (tree.ok() ? "" : tree.message());
        if (!tree.ok() || tree->empty())
            return {};
        // The new folder is appended after what was stored before, so it is the last top-level
        // node even after several imports.
        EXPECT_EQ(tree->back().title, "Imported Bookmarks");
        return tree->back().children;
    }

    // Declared before `db` and so destroyed after it: the database closes while its directory
    // object still exists.
    TempDirectory dir;
    std::optional<BrowserDatabase> db;
};

TEST(BookmarkHtml, EscapesTextAndAttributes)
{
    // Text keeps both kinds of quotes, while an attribute value has its double quotes escaped.
    // Single quotes stay in both, so an escaped attribute value belongs between double quotes.
    EXPECT_EQ(escape_html_text("a & <b> \"c\" 'd'"), "a &amp; &lt;b&gt; \"c\" 'd'");
    EXPECT_EQ(escape_html_attribute("a & <b> \"c\" 'd'"), "a &amp; &lt;b&gt; &quot;c&quot; 'd'");
    // The ampersand is escaped even where it already begins an entity. Otherwise a title that
    // reads "&lt;" would come back from an import as "<".
    EXPECT_EQ(escape_html_text("&lt;"), "&amp;lt;");
}

TEST(BookmarkHtml, DecodesEntitiesInOnePass)
{
    // Decoded output is not scanned again, so "&amp;lt;" gives "&lt;" and not "<". What does not
    // decode stays as written: a surrogate, a number past 10FFFF or too large to hold, an empty
    // number, an unknown name. In "a & b &lt;" the first name is " b &lt", which is unknown, so
    // the whole text stays.
    const std::pair<const char*, const char*> cases[] = {
        { "&lt;&gt;&amp;&quot;&apos;&#39;", "<>&\"''" },
        { "&#x41;&#X41;&#65;&#+65;", "AAAA" },
        { "&#xD800;&#x110000;&#99999999999;&#;&#x;", "&#xD800;&#x110000;&#99999999999;&#;&#x;" },
        { "&nbsp;&LT;&;", "&nbsp;&LT;&;" },
        { "&amp;lt;", "&lt;" },
        { "caf&#xe9; &#x1F600;", "caf\xc3\xa9 \xf0\x9f\x98\x80" },
        { "a & b &lt;", "a & b &lt;" }, // the name runs to the first ";"
        { "tom & jerry", "tom & jerry" },
        { "&&&&", "&&&&" },
        { "", "" },
    };
    for (const auto& [text, decoded] : cases)
        EXPECT_EQ(decode_html_entities(text), decoded) << text;
}

TEST(BookmarkHtml, ReadsAttributesQuotedUnquotedAndSpaced)
{
    struct Case {
        const char* tag;
        const char* name;
        std::optional<std::string> value;
    };
    // A missing value differs from an empty one: DESCRIPTION="" gives an empty string, while "a
    // href=" and a bare "a href" give nothing. Names match as a whole and in either case, so
    // ICON_URI does not answer for ICON, and a name inside a quoted value does not count. Of two
    // equal names the first wins.
    const Case cases[] = {
        { R"(A HREF="https://a.test/?x=1&amp;y=2")", "href", "https://a.test/?x=1&y=2" },
        { "a href = 'single quoted'", "HREF", "single quoted" },
        { "a href=bare other=x", "href", "bare" },
        { "a ICON_URI=\"u\" ICON=\"i\"", "icon", "i" },
        { "a href=\"first\" href=\"second\"", "href", "first" },
        { "a href=\"unclosed", "href", "unclosed" },
        { "a title=\"has href=inside\"", "href", std::nullopt },
        { "a href=", "href", std::nullopt },
        { "a href", "href", std::nullopt },
        { "a DESCRIPTION=\"\"", "description", "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(tag_attribute(c.tag, c.name), c.value) << c.tag;
}

TEST(BookmarkHtml, IdsRiseWithinARun)
{
    // The second number is the counter that must rise by one between two calls. The first number
    // is only checked to be digits, because it need not be the same in both ids.
    std::regex form("bookmark-[0-9]+-([0-9]+)");
    std::smatch first, second;
    std::string a = new_bookmark_id(), b = new_bookmark_id();
    ASSERT_TRUE(std::regex_match(a, first, form)) << a;
    ASSERT_TRUE(std::regex_match(b, second, form)) << b;
    EXPECT_EQ(std::stoull(second[1]), std::stoull(first[1]) + 1);
}

TEST_F(BookmarkFileTest, ExportWritesTheExactFile)
{
    const std::string header = "<!DOCTYPE NETSCAPE-Bookmark-file-1>\n"
                               "<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=UTF-8\">\n"
                               "<TITLE>Bookmarks</TITLE>\n<H1>Bookmarks</H1>\n<DL><p>\n";
    EXPECT_EQ(header.size(), 156u);
    // An empty database still exports a complete file with an empty list.
    EXPECT_EQ(*db->export_bookmarks_html(), header + "</DL><p>\n");

    // Stores an icon address without image data. The bookmark "Cached" below has no icon of its
    // own, so the address in its exported line comes from this entry.
    ASSERT_TRUE(db->save_favicon("https://cached.test/", "https://cached.test/i.ico", std::nullopt, std::nullopt).ok());
    // The three bookmarks cover the three states of a description. An empty one writes the
    // attribute but no DD line, a missing one writes neither, and "d > c" writes both.
    ASSERT_TRUE(db
                    ->save_bookmarks({
                        BookmarkNode::folder(
                            "f", "Tom & Jerry",
                            { BookmarkNode::bookmark("a", "Say \"hi\"", "https://q.test/?a=\"b\"", std::string()),
                              BookmarkNode::bookmark("b", "Cached", "https://cached.test/") }),
                        BookmarkNode::bookmark("c", "Icon", "https://icon.test/", std::string("d > c"), png),
                    })
                    .ok());
    // Indentation grows by four spaces per level. The double quotes in the address become entities
    // because they stand in an attribute, while those in the title "Say "hi"" stay because they
    // are text.
    EXPECT_EQ(*db->export_bookmarks_html(),
              header
                  + "    <DT><H3>Tom &amp; Jerry</H3>\n"
                    "    <DL><p>\n"
                    "        <DT><A HREF=\"https://q.test/?a=&quot;b&quot;\" DESCRIPTION=\"\">Say \"hi\"</A>\n"
                    "        <DT><A HREF=\"https://cached.test/\" ICON=\"https://cached.test/i.ico\">Cached</A>\n"
                    "    </DL><p>\n"
                    "    <DT><A HREF=\"https://icon.test/\" ICON=\""
                  + png
                  + "\" DESCRIPTION=\"d &gt; c\">Icon</A>\n"
                    "    <DD>d &gt; c\n"
                    "</DL><p>\n");
}

TEST_F(BookmarkFileTest, ExportThenImportGivesTheSameTreeWithNewIds)
{
    // Holds the cases that could get lost on the way: a folder in a folder, an empty folder, an
    // empty description next to missing ones, and an address with an ampersand.
    std::vector<BookmarkNode> tree = {
        BookmarkNode::folder(
            "f1", "Outer",
            { BookmarkNode::folder("f2", "Inner", { BookmarkNode::bookmark("b1", "Deep", "https://deep.test/") }),
              BookmarkNode::folder("f3", "Empty"),
              BookmarkNode::bookmark("b2", "Described", "https://d.test/", std::string("About it"), png) }),
        BookmarkNode::bookmark("b3", "Top", "https://top.test/?a=1&b=2", std::string()),
    };
    ASSERT_TRUE(db->save_bookmarks(tree).ok());
    auto html = db->export_bookmarks_html();
    ASSERT_TRUE(html.ok());

    auto imported = import(*html);
    // Ids are cleared on both sides because an import gives out new ones; the rest must match node
    // for node.
    EXPECT_EQ(without_ids(imported), without_ids(tree));
    std::set<std::string> ids;
    for (auto* node : bookmarks_of(imported))
        ids.insert(node->id);
    // The tree has three bookmarks, so three different ids must remain in the set. Folder ids are
    // not part of this count, since bookmarks_of leaves folders out.
    EXPECT_EQ(ids.size(), 3u);
    EXPECT_EQ(ids.count("b1"), 0u);

    // A second import adds a second folder.
    import(*html);
    auto stored = db->load_bookmarks();
    // The stored tree comes first and unchanged, followed by one "Imported Bookmarks" folder for
    // each of the two imports. Importing the same text again neither merges nor replaces.
    EXPECT_EQ(shape(*stored),
              "F(Outer)[F(Inner)[b] F(Empty)[] b] b F(Imported Bookmarks)[" + shape(tree) + "] F(Imported Bookmarks)["
                  + shape(tree) + "]");
}

TEST_F(BookmarkFileTest, HostileTitlesRoundTripAsText)
{
    const std::vector<std::string> titles = {
        "</A><script>alert(1)</script>",
        "&lt; is not <",
        "\"double\" and 'single'",
        "a</DL><p></DL><DL><H3>b</H3>",
        "</H3><DT><A HREF=\"https://evil.test/\">x</A>",
    };
    std::vector<BookmarkNode> tree;
    for (std::size_t i = 0; i < titles.size(); ++i) {
        // The same text serves as folder title, bookmark title and part of the description, and
        // the address holds a quote and a tag. Each title is thus written once as a heading, once
        // as link text and once as an attribute value.
        tree.push_back(BookmarkNode::folder(
            "f" + std::to_string(i), titles[i],
            { BookmarkNode::bookmark("b" + std::to_string(i), titles[i], "https://x.test/\"><script>",
                                     "\" onclick=\"" + titles[i]) }));
    }
    ASSERT_TRUE(db->save_bookmarks(tree).ok());
    auto html = *db->export_bookmarks_html();
    EXPECT_EQ(html.find("<script>"), std::string::npos);

    auto imported = import(html);
    // The titles contain list ends, headings and links. If one of them were read as markup, the
    // number of top-level nodes or of children would differ.
    ASSERT_EQ(imported.size(), titles.size());
    for (std::size_t i = 0; i < titles.size(); ++i) {
        EXPECT_EQ(imported[i].title, titles[i]);
        // Fatal, because the next lines index the first child.
        ASSERT_EQ(imported[i].children.size(), 1u) << titles[i];
        EXPECT_EQ(imported[i].children[0].title, titles[i]);
        EXPECT_EQ(imported[i].children[0].url, "https://x.test/\"><script>");
        EXPECT_EQ(imported[i].children[0].description, "\" onclick=\"" + titles[i]);
    }
}

TEST_F(BookmarkFileTest, ScannerIsTolerantOfMarkupOtherBrowsersWrite)
{
    struct Case {
        const char* what;
        const char* html;
        const char* shape;
    };
    // A heading becomes a folder only when a list follows it; one followed directly by a link is
    // dropped and the link stays at its level. Tag names must match whole, so H30, abbr, article
    // and aside are neither headings nor links. Lists left open are closed at the end of the
    // input, and list ends without a list are ignored.
    const Case cases[] = {
        { "mixed case tags", "<dl><DT><h3>Folder</H3><Dl><dt><a HREF='https://a.test/'>A</A></dL></DL>",
          "F(Folder)[b]" },
        { "tags sharing a first letter are not links",
          "<abbr title=x>x</a><article><aside></aside><A HREF=\"https://a.test/\">A</a></article>", "b" },
        { "h3 without a list is dropped", "<DL><DT><H3>Lost</H3><DT><A HREF=\"https://a.test/\">A</A></DL>", "b" },
        { "unclosed folders close at the end", "<DT><H3>Open</H3><DL><DT><A HREF=\"https://a.test/\">A</A>",
          "F(Open)[b]" },
        { "anchor without href is dropped", "<A NAME=\"x\">x</A><A HREF=\"https://a.test/\">A</A>", "b" },
        { "unmatched end of list is ignored", "</DL></DL><A HREF=\"https://a.test/\">A</A>", "b" },
        { "h3 whose name only begins so is no folder", "<H30>x</H30><DT><H3>F</H3><DL></DL>", "F(F)[]" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto found = parse_bookmarks_html(c.html);
        EXPECT_EQ(shape(found), c.shape);
    }

    // The first link has no end tag, so it runs to the end tag after "Two" and takes the second
    // link with it. Its title stops at the first tag inside, which leaves "One". Two results
    // remain, for one.test and three.test.
    auto swallowed = parse_bookmarks_html(
        "<A HREF=\"https://one.test/\">One<DT><A HREF=\"https://two.test/\">Two</A><A HREF=\"https://three.test/\">3</A>");
    ASSERT_EQ(swallowed.size(), 2u);
    EXPECT_EQ(swallowed[0].title, "One");
    EXPECT_EQ(swallowed[1].url, "https://three.test/");

    // Titles are trimmed and their entities decoded. The link's title ends where the bold tag
    // begins, so "bold" is not part of it.
    auto titles = parse_bookmarks_html("<DT><H3>  a &lt; b  </H3><DL><DT><A HREF=x>  c &lt; d <b>bold</b></A></DL>");
    ASSERT_EQ(titles.size(), 1u);
    EXPECT_EQ(titles[0].title, "a < b");
    EXPECT_EQ(titles[0].children.at(0).title, "c < d");
}

// Counts nested folders, not bookmarks. A list holding only bookmarks has depth 0, and a folder
// holding only bookmarks has depth 1.
std::size_t depth_of(const std::vector<BookmarkNode>& nodes)
{
    std::size_t deepest = 0;
    for (const auto& node : nodes) {
        if (node.is_folder())
            deepest = std::max(deepest, 1 + depth_of(node.children));
    }
    return deepest;
}

// With its "Imported Bookmarks" folder the file's tree ends exactly at the tree's bound.
TEST_F(BookmarkFileTest, DeeplyNestedListsStopAtTheTreesDepth)
{
    std::string html;
    const int levels = 200000;
    for (int i = 0; i < levels; ++i)
        html += "<DT><H3>f</H3><DL><p>";
    // Placed inside the innermost of 200000 lists, far below the bound, to see where a bookmark
    // goes whose own folder is not kept.
    html += "<DT><A HREF=\"https://deep.test/\">Deep</A>";
    for (int i = 0; i < levels; ++i)
        html += "</DL><p>";
    html += "<DT><A HREF=\"https://after.test/\">After</A>";

    auto imported = import(html);
    // The folder chain is the first child. The link written after the last list end is back at the
    // top level and is the second.
    ASSERT_EQ(imported.size(), 2u);
    EXPECT_EQ(depth_of(imported), kMaxImportedFolderDepth);
    const BookmarkNode* innermost = &imported[0];
    // Follows the first child down until it is no longer a folder, which ends at the deepest
    // folder that was kept. The deep bookmark must have been placed there and not dropped.
    while (!innermost->children.empty() && innermost->children[0].is_folder())
        innermost = &innermost->children[0];
    ASSERT_EQ(innermost->children.size(), 1u);
    EXPECT_EQ(innermost->children[0].url, "https://deep.test/");
    EXPECT_EQ(imported[1].url, "https://after.test/");
    // The stored tree has one level more than the imported part, because the "Imported Bookmarks"
    // folder wraps it.
    EXPECT_EQ(depth_of(*db->load_bookmarks()), kMaxBookmarkFolderDepth);
}

// Exports in the shapes other tools write: descriptions on <DD> lines (with links and markup
// inside them), folder descriptions, and commented-out entries.
TEST_F(BookmarkFileTest, DescriptionsOnDdLinesAndCommentsAreReadAsOtherToolsMeanThem)
{
    struct Case {
        const char* what;
        const char* html;
        const char* shape;
        // A missing entry means no description at all, which also holds for an empty DD line.
        std::vector<std::optional<std::string>> descriptions; // of the bookmarks, in order
    };
    // A DD belongs to the link directly before it. After a folder heading or a rule its text is
    // skipped, together with the links in it. The text runs over line breaks and inner tags until
    // the next DT, its own end tag, a list end or the end of the input, and is then trimmed.
    // Comments are removed first in effect: "kept", a comment and " too" join to "kept too".
    const Case cases[] = {
        { "a DD line describes the anchor before it",
          "<DL><p>\n<DT><A HREF=\"https://a.test/\">A</A>\n<DD>About &amp; around\n"
          "<DT><A HREF=\"https://b.test/\">B</A>\n</DL><p>",
          "b b",
          { "About & around", std::nullopt } },
        { "links and markup inside a DD are its text, not bookmarks",
          "<DT><A HREF=\"https://a.test/\">A</A>\n<DD>See <a href=\"https://inner.test/\">this <b>page</b></a>"
          "<img src=x.png>.\n<DT><A HREF=\"https://b.test/\">B</A>",
          "b b",
          { "See this page.", std::nullopt } },
        { "the DESCRIPTION attribute wins over the DD line",
          "<DT><A HREF=\"https://a.test/\" DESCRIPTION=\"attribute\">A</A><DD>line",
          "b",
          { "attribute" } },
        { "a folder's DD is skipped with the links in it",
          "<DT><H3>F</H3>\n<DD>Folder text <A HREF=\"https://inner.test/\">x</A>\n<DL><p>"
          "<DT><A HREF=\"https://a.test/\">A</A>\n<DD>in F\n</DL><p>",
          "F(F)[b]",
          { "in F" } },
        { "a DD ends at its own end tag, at a list end and at the file's end",
          "<DL><DT><H3>F</H3><DL><DT><A HREF=\"https://a.test/\">A</A><DD>one</DD><p>after</DL>"
          "<DT><A HREF=\"https://b.test/\">B</A><DD>multi\nline</DL><DT><A HREF=\"https://c.test/\">C</A><DD>  last  ",
          "F(F)[b] b b",
          { "one", "multi\nline", "last" } },
        { "an empty DD gives no description",
          "<DT><A HREF=\"https://a.test/\">A</A>\n<DD>\n<DT><A HREF=\"https://b.test/\">B</A>",
          "b b",
          { std::nullopt, std::nullopt } },
        { "a DD that does not follow an anchor describes nothing",
          "<DT><A HREF=\"https://a.test/\">A</A><HR><DD>stray <A HREF=\"https://inner.test/\">x</A>",
          "b",
          { std::nullopt } },
        { "commented-out bookmarks are not imported",
          "<!-- <DT><A HREF=\"https://old.test/\">Old</A> -->\n<DT><A HREF=\"https://a.test/\">A</A>"
          "<!--<DT><H3>Gone</H3><DL><p>--><DT><A HREF=\"https://b.test/\">B</A>",
          "b b",
          { std::nullopt, std::nullopt } },
        { "a comment holding '>' and tags ends only at its own end",
          "<!-- a > b <A HREF=\"https://x.test/\">x</A> -- > -->\n<A HREF=\"https://a.test/\">A</A>",
          "b",
          { std::nullopt } },
        { "an unclosed comment runs to the end of the file",
          "<A HREF=\"https://a.test/\">A</A><!-- <A HREF=\"https://x.test/\">x</A>",
          "b",
          { std::nullopt } },
        { "a comment inside a DD is not part of its text",
          "<A HREF=\"https://a.test/\">A</A><DD>kept<!-- <A HREF=\"https://x.test/\">x</A> --> too",
          "b",
          { "kept too" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto found = parse_bookmarks_html(c.html);
        EXPECT_EQ(shape(found), c.shape);
        auto bookmarks = bookmarks_of(found);
        // Fatal, since the loop below indexes both lists with the same counter.
        ASSERT_EQ(bookmarks.size(), c.descriptions.size());
        for (std::size_t i = 0; i < bookmarks.size(); ++i) {
            EXPECT_EQ(bookmarks[i]->description, c.descriptions[i]) << i;
            // These two addresses occur only inside descriptions and comments, so finding one as a
            // bookmark means that such text was read as a link.
            EXPECT_NE(bookmarks[i]->url, "https://inner.test/");
            EXPECT_NE(bookmarks[i]->url, "https://x.test/");
        }
    }

    // What this browser writes, another reader takes from the <DD> line; it reads back the same.
    std::vector<BookmarkNode> tree = { BookmarkNode::bookmark("d", "D", "https://d.test/", std::string("a <b> & c")) };
    ASSERT_TRUE(db->save_bookmarks(tree).ok());
    auto html = *db->export_bookmarks_html();
    // The DD line carries the description escaped as text. The DESCRIPTION attribute holds it too
    // and wins when the export is read back.
    EXPECT_NE(html.find("    <DD>a &lt;b&gt; &amp; c\n"), std::string::npos) << html;
    auto back = parse_bookmarks_html(html);
    EXPECT_EQ(without_ids(back), without_ids(tree));
}

// The import answers the stored tree as a fresh load gives it, icons included, without
// reading the tree back.
TEST_F(BookmarkFileTest, ImportAnswersTheTreeALoadGives)
{
    // The address a.test is already stored with an icon, and the imported text brings another one
    // for it. Icons are shared by address, so the answer has to show the new state on the old
    // bookmark as well as on the imported one.
    ASSERT_TRUE(
        db->save_bookmarks({ BookmarkNode::bookmark("old", "Old", "https://a.test/", std::nullopt, png) }).ok());
    auto answered = db->import_bookmarks_html(
        "<DT><H3>F</H3><DL><DT><A HREF=\"https://a.test/\" ICON=\"https://a.test/new.ico\">A</A>"
        "<DT><A HREF=\"https://b.test/\" ICON=\""
        + png + "\">B</A><DT><A HREF=\"https://c.test/\">C</A></DL>");
    ASSERT_TRUE(answered.ok()) << answered.message();
    EXPECT_EQ(*answered, *db->load_bookmarks());
    // The last top-level node is the import folder, its first child is F, and the second child of
    // F is B, whose embedded PNG comes back unchanged.
    EXPECT_EQ(answered->back().children.at(0).children.at(1).favicon, png);
}

// A folder chain far deeper than any real tree, as a damaged or crafted file holds it, loads
// without recursion: every row is still there, folders below the limit kept in the deepest.
TEST_F(BookmarkFileTest, FolderChainsThousandsDeepLoadWithEveryRow)
{
    const int levels = 100000;
    {
        // Rows are written straight through the connection, since the chain is far deeper than the
        // bound on a loaded tree. The block ends the prepared statement's life before the tree is
        // loaded.
        auto& connection = db->connection();
        // One transaction around all inserts, so that SQLite commits once and not for each of the
        // 100001 rows.
        ASSERT_TRUE(connection.execute_batch("BEGIN").ok());
        auto insert = connection.prepare("INSERT INTO bookmarks(id, parent_id, position, kind, title, url) "
                                         "VALUES (?1, ?2, 0, ?3, ?4, ?5)");
        ASSERT_TRUE(insert.ok()) << insert.message();
        for (int i = 0; i < levels; ++i) {
            // Stays empty for the first folder, which makes it a top-level row. Folder i otherwise
            // names folder i - 1 as its parent, so f0 holds f1, f1 holds f2, and so on.
            std::optional<std::string> parent;
            if (i > 0)
                parent = "f" + std::to_string(i - 1);
            ASSERT_TRUE(insert
                            ->bind_all("f" + std::to_string(i), parent, std::string("folder"),
                                       "Level " + std::to_string(i), std::optional<std::string>())
                            .ok());
            ASSERT_TRUE(insert->run().ok());
            // SQLite refuses new bindings on a statement that has been run and not reset.
            insert->reset();
        }
        // The one bookmark sits in the last folder, f99999, at the far end of the chain.
        ASSERT_TRUE(insert
                        ->bind_all(std::string("deep"), "f" + std::to_string(levels - 1), std::string("bookmark"),
                                   std::string("Deep"), std::optional<std::string>("https://deep.test/"))
                        .ok());
        ASSERT_TRUE(insert->run().ok());
        ASSERT_TRUE(connection.execute_batch("COMMIT").ok());
    }
    auto tree = db->load_bookmarks();
    ASSERT_TRUE(tree.ok()) << tree.message();
    ASSERT_EQ(tree->size(), 1u);
    std::size_t depth = 0;
    std::size_t nodes = 0;
    // An explicit stack of nodes with their depths, so this check needs no recursion either. The
    // top-level folder counts as depth 1.
    std::vector<std::pair<const BookmarkNode*, std::size_t>> walk { { &tree->front(), 1 } };
    const BookmarkNode* last = nullptr;
    while (!walk.empty()) {
        auto [node, at] = walk.back();
        walk.pop_back();
        ++nodes;
        depth = std::max(depth, at);
        last = node;
        // Pushed in reverse, so that children are popped in their stored order and `last` ends up
        // as the last node in document order.
        for (auto it = node->children.rbegin(); it != node->children.rend(); ++it)
            walk.push_back({ &*it, at + 1 });
    }
    // 100000 folders and one bookmark make 100001 nodes, so moving folders up must neither lose
    // nor repeat a row.
    EXPECT_EQ(nodes, static_cast<std::size_t>(levels) + 1);
    // Folders down to the bound hold what they held; the emptied ones below lie one deeper.
    EXPECT_EQ(depth, kMaxBookmarkFolderDepth + 1);
    EXPECT_EQ(last->url, "https://deep.test/");
    // The kept tree saves over the chain (deeper than SQLite follows its cascades) and exports.
    auto saved = db->save_bookmarks(*tree);
    ASSERT_TRUE(saved.ok()) << saved.message();
    // The saved tree loads back unchanged, so the bound does not move folders a second time.
    EXPECT_EQ(*db->load_bookmarks(), *tree);
    EXPECT_TRUE(db->export_bookmarks_html().ok());
}

// The bounded scan keeps exactly as many folders and bookmarks as it is allowed, and stops at
// the first one more.
TEST(BookmarkFileScan, ABoundedScanStopsAtTheFirstNodePastItsBound)
{
    const std::string html = "<DT><H3>F</H3><DL><DT><A HREF=\"https://a.test/\">A</A><DT><A HREF=\"https://b.test/\">"
                             "B</A></DL><DT><A HREF=\"https://c.test/\">C</A>";
    // The text holds four nodes, the folder F and the bookmarks A, B and C. A bound of 4 is
    // therefore just enough, and 10 leaves room.
    for (std::size_t bound : { 4u, 10u }) {
        auto kept = parse_bookmarks_html(html, bound);
        ASSERT_TRUE(kept.has_value()) << bound;
        EXPECT_EQ(without_ids(*kept), without_ids(parse_bookmarks_html(html))) << bound;
    }
    // Folders count like bookmarks: with a bound of 3, F, A and B use it up and C is one too many.
    // The result is then no tree at all, not a shortened one.
    for (std::size_t bound : { 0u, 1u, 3u })
        EXPECT_FALSE(parse_bookmarks_html(html, bound).has_value()) << bound;
}

TEST_F(BookmarkFileTest, FileWithoutBookmarksIsRefusedAndStoresNothing)
{
    // Something must be stored beforehand, so that the last check can show that the refused
    // imports left it alone and added no empty folder.
    ASSERT_TRUE(db->save_bookmarks({ BookmarkNode::bookmark("keep", "Keep", "https://keep.test/") }).ok());
    // A heading without a list makes no folder and a link without an address makes no bookmark, so
    // these inputs hold nothing to import, like plain text or stray bytes.
    for (const char* html :
         { "", "just text", "<DL><DT><H3>Only a title</H3></DL>", "<A>no href</A>", "\xff\xfe binary" }) {
        auto result = db->import_bookmarks_html(html);
        ASSERT_FALSE(result.ok()) << html;
        EXPECT_EQ(result.message(), "No bookmarks were found in that file.");
    }
    EXPECT_EQ(shape(*db->load_bookmarks()), "b");
}

TEST_F(BookmarkFileTest, ImportedIconsReplaceTheCachedOnes)
{
    // The cached entry starts with image data and a type, to show what an import does to them.
    ASSERT_TRUE(db->save_favicon("https://a.test/", "https://a.test/old.ico", "image/x-icon", png).ok());
    import("<A HREF=\"https://a.test/\" ICON=\"https://a.test/new.ico\">A</A>"
           "<A HREF=\"https://b.test/\" ICON=\""
           + png + "\">B</A>");
    // The imported icon is only an address, so the old image data and type go away with the old
    // address and do not stay behind under the new one.
    EXPECT_EQ(*db->favicon("https://a.test/"), (CachedFavicon { "https://a.test/new.ico", {}, {} }));
    // An icon embedded in the file serves both as the address and as the image data, with the type
    // read as PNG.
    EXPECT_EQ(*db->favicon("https://b.test/"), (CachedFavicon { png, png, "image/png" }));
}

TEST_F(BookmarkFileTest, ImportedIconsAreStoredOnlyAsTheBrowsersCopies)
{
    using zuvo::testing::data_url;
    // Gives s.test a cached icon, so the SVG in the import has something it could wrongly replace.
    ASSERT_TRUE(db->save_favicon("https://s.test/", "https://s.test/s.ico", "image/png", png).ok());
    // Three kinds of icon: an ICO image that is converted, an SVG for an address that has a cached
    // icon, and an SVG for one that has none.
    auto tree = import(
        "<A HREF=\"https://big.test/\" ICON=\"" + data_url("image/x-icon", zuvo::testing::sample_ico(64, 0x00ff00))
        + "\">Big</A><A HREF=\"https://s.test/\" ICON=\"" + data_url("image/svg+xml", zuvo::testing::svg_bomb())
        + "\">S</A><A HREF=\"https://t.test/\" ICON=\"data:image/svg+xml,&lt;svg/&gt;\">T</A>");
    auto marks = bookmarks_of(tree);
    ASSERT_EQ(marks.size(), 3u);
    ASSERT_TRUE(marks[0]->favicon);
    // The ICO comes back as a PNG, so the icon was converted and not taken over as the file gave
    // it.
    EXPECT_TRUE(marks[0]->favicon->starts_with("data:image/png;base64,"));
    // The bookmark and the icon cache must hold the same copy.
    EXPECT_EQ(db->favicon("https://big.test/")->value().data_url, marks[0]->favicon);
    // An SVG replaces nothing and stores nothing.
    EXPECT_EQ(marks[1]->favicon, png);
    EXPECT_EQ(marks[2]->favicon, std::nullopt);
    EXPECT_EQ(*db->favicon("https://t.test/"), std::nullopt);
}

// Expected trees written by reading each file.
struct SampleFile {
    const char* name;
    const char* shape;
    // How many of the bookmarks in the file must end up with an icon.
    std::size_t with_icons;
};

const SampleFile sample_files[] = {
    { "netscape_nested.htm",
      "b F(Folder1, the first,folder to encounter)[b b] F(Folder2)[b b] F(Folder3)[F(Folder3-1)[b b]] b", 0 },
    // The second link lies inside the first bookmark's description.
    { "netscape_extended.htm", "b", 0 },
    { "safari_folded.htm", "F(Favoris)[b] F(Menu Signets)[] F(Github - Shaarli)[b] F(Autre Divers)[F(doc)[b]]", 0 },
    { "chromium_nested.htm",
      "F(Personal toolbar)[b] b b b F(Dev)[F(PHP)[b b] F(Python)[b b b] b b] F(MOOC)[b b] "
      "F(Linux, Unix OS,Other   stuff)[b] F(Self-hosting)[b b b b]",
      17 },
    { "firefox_nested.htm",
      "b b b F(Comics)[b b b b] F(Dev)[b b b b b b F(PHP)[b b] b] F(FLOSS)[b b b b b] F(Games)[b] "
      "F(Personal toolbar)[b b]",
      16 },
    { "internet_explorer_11_nested.htm",
      "F(Comics)[b b] F(Dev)[F(PHP)[b] F(Python)[b b] F(SCM)[b b b] b b b b b b] F(Links)[] "
      "F(Microsoft Websites)[b b b b b] F(Music)[b b] F(Windows Live)[b b b b] b b",
      0 },
};

std::optional<std::string> read_sample(const std::string& name)
{
    std::filesystem::path path = std::filesystem::path(ZUVO_TESTDATA_DIR) / "bookmarks" / name;
    // Opened as binary, so that line ends and a leading byte-order mark reach the parser
    // unchanged.
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST_F(BookmarkFileTest, ImportsEveryExportFromOtherBrowsers)
{
    std::size_t checked = 0;
    for (const auto& sample : sample_files) {
        SCOPED_TRACE(sample.name);
        auto html = read_sample(sample.name);
        // A missing sample is passed over. The test is skipped as a whole only if none was found,
        // so a partial set still checks what is there.
        if (!html)
            continue;
        ++checked;
        // A database of its own: icons are shared by address across files.
        db.reset();
        db.emplace(std::move(BrowserDatabase::open(dir.file(std::string(sample.name) + ".sqlite"))).value());
        auto imported = import(*html);
        EXPECT_EQ(shape(imported), sample.shape);
        std::size_t with_icons = 0;
        for (auto* bookmark : bookmarks_of(imported)) {
            // rfind with position 0 finds the text only at the very start. The "place:" addresses
            // are Firefox's stored queries, which are kept as bookmarks.
            EXPECT_TRUE(bookmark->url.rfind("http", 0) == 0 || bookmark->url.rfind("place:", 0) == 0) << bookmark->url;
            if (bookmark->favicon) {
                ++with_icons;
                // Stored icons are PNG data, whatever form the browser's export gave them.
                EXPECT_EQ(bookmark->favicon->rfind("data:image/png;base64,", 0), 0u);
            }
        }
        EXPECT_EQ(with_icons, sample.with_icons);
    }
    if (checked == 0)
        GTEST_SKIP() << "no sample files in " << ZUVO_TESTDATA_DIR << "/bookmarks";
}

TEST_F(BookmarkFileTest, SampleDetailsTitlesAddressesAndByteOrderMark)
{
    auto ie = read_sample("internet_explorer_11_nested.htm");
    auto firefox = read_sample("firefox_nested.htm");
    auto extended = read_sample("netscape_extended.htm");
    if (!ie || !firefox || !extended)
        GTEST_SKIP() << "sample files missing in " << ZUVO_TESTDATA_DIR << "/bookmarks";

    ASSERT_EQ(ie->rfind("\xEF\xBB\xBF", 0), 0u) << "the Internet Explorer sample starts with a byte-order mark";
    // The byte-order mark must not hide the first folder, whose title is checked below.
    auto from_ie = import(*ie);
    ASSERT_FALSE(from_ie.empty());
    EXPECT_EQ(from_ie[0].title, "Comics");
    EXPECT_EQ(from_ie.back().url, "http://lmgtfy.com/");
    EXPECT_EQ(from_ie.back().title, "Let me google that for you");

    auto from_firefox = import(*firefox);
    ASSERT_GE(from_firefox.size(), 1u);
    // "&" without ";" after it is left as it is.
    EXPECT_EQ(from_firefox[0].url,
              "place:folder=BOOKMARKS_MENU&folder=UNFILED_BOOKMARKS&folder=TOOLBAR&queryType=1&"
              "sort=12&maxResults=10&excludeQueries=1");
    EXPECT_EQ(from_firefox[0].title, "Recently saved");

    auto from_extended = import(*extended);
    // The link inside the description would make a second bookmark if it were read as one.
    ASSERT_EQ(from_extended.size(), 1u);
    EXPECT_EQ(from_extended[0].title, "The hunt for the fish pirates who exploit the sea - BBC Future");
    // The <DD> text, whose thumbnail link (an image only) is part of it, not a bookmark.
    EXPECT_EQ(from_extended[0].description,
              "For 10 years, a rogue fishing vessel and its crew plundered the world’s oceans, escaping repeated "
              "attempts of capture. Then a dramatic pursuit finally netted the one that got away.");

    // Descriptions on <DD> lines, as Firefox writes them; a folder's is not a bookmark's.
    ASSERT_GE(from_firefox.size(), 4u);
    // Three bookmarks come before this folder in the sample, which puts it at index 3.
    const auto& comics = from_firefox[3];
    ASSERT_EQ(comics.title, "Comics");
    ASSERT_EQ(comics.children.size(), 4u);
    EXPECT_EQ(comics.children[0].description, "The blog relating the daily life of web agency developers");
    EXPECT_EQ(comics.children[1].description, std::nullopt); // an empty <DD>
    EXPECT_EQ(comics.children[3].description,
              "Fractal Flowchart - Spiked Math Comic - A daily math webcomic meant "
              "to entertain and humor the geek in you...");
}

TEST_F(BookmarkFileTest, ImportsAThousandFlatBookmarks)
{
    auto html = read_sample("flat1000.htm");
    if (!html)
        GTEST_SKIP() << "flat1000.htm missing in " << ZUVO_TESTDATA_DIR << "/bookmarks";
    auto imported = import(*html);
    ASSERT_EQ(imported.size(), 1000u);
    // Fatal, so a wrong result stops at the first folder and does not report up to a thousand
    // failures.
    for (const auto& node : imported)
        ASSERT_FALSE(node.is_folder());
    // The first entry is compared by content, since the count alone would not show that addresses
    // and titles were read correctly.
    EXPECT_EQ(imported[0].url, "https://barnes-case.net/list/home.asp");
    EXPECT_EQ(imported[0].title, "Lay family hair authority.");
}

} // namespace
