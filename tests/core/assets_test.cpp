/*
 * Checks the table of embedded interface files: its order, its lookup by path, and the unpacking
 * of each entry to its recorded size. The page /index.html is then followed outwards: its inline
 * scripts are hashed and matched against the hashes stored with it, and the scripts it loads by
 * src are looked up, unpacked and matched against the shared hash list. A truncated copy of an
 * entry must give an error.
 */
#include "embed/assets.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <regex>
#include <string>
#include <vector>

namespace {

// Base64 turns the 32 digest bytes into 44 characters, and EVP_EncodeBlock adds a NUL, hence the
// 45-byte buffer. Its return value leaves out the NUL, so the quoted result is 8 + 44 + 1 = 53
// characters long.
std::string sha256_source(const std::string& data)
{
    unsigned char digest[32];
    unsigned int length = 0;
    EVP_Digest(data.data(), data.size(), digest, &length, EVP_sha256(), nullptr);
    unsigned char encoded[45];
    int n = EVP_EncodeBlock(encoded, digest, 32);
    return "'sha256-" + std::string(reinterpret_cast<char*>(encoded), n) + "'";
}

} // namespace

TEST(Assets, TableIsSortedAndEveryEntryDecompressesToItsSize)
{
    auto table = zuvo::assets::all();
    ASSERT_FALSE(table.empty()) << "the interface was not built";
    for (std::size_t i = 0; i < table.size(); ++i) {
        const auto& asset = table[i];
        EXPECT_EQ(asset.path.front(), '/') << asset.path;
        if (i > 0) {
            // Strictly less, so a path listed twice fails as well as one out of order.
            EXPECT_LT(table[i - 1].path, asset.path);
        }
        // Compares addresses: lookup must yield the very entry of the table, not an equal copy.
        EXPECT_EQ(zuvo::assets::find(asset.path), &asset);
        auto bytes = zuvo::assets::contents(asset);
        ASSERT_TRUE(bytes) << bytes.message();
        EXPECT_EQ(bytes->size(), asset.size) << asset.path;
    }
    EXPECT_EQ(zuvo::assets::find("index.html"), nullptr); // keys carry the leading slash
    EXPECT_EQ(zuvo::assets::find("/no-such-file"), nullptr);
}

TEST(Assets, DocumentScriptsAreAdmittedByTheirHashes)
{
    const auto* index = zuvo::assets::find("/index.html");
    ASSERT_NE(index, nullptr);
    EXPECT_EQ(index->mime_type, "text/html");
    std::string html = zuvo::assets::contents(*index).value();

    // The document's own inline scripts (its early colour scheme) each by the hash of its text,
    // and nothing more.
    std::regex inline_script(R"(<script>([\s\S]*?)</script>)");
    std::vector<std::string> inline_hashes;
    for (std::sregex_iterator it(html.begin(), html.end(), inline_script), end; it != end; ++it)
        inline_hashes.push_back(sha256_source((*it)[1].str()));
    std::vector<std::string> admitted(index->document_script_hashes.begin(), index->document_script_hashes.end());
    std::sort(inline_hashes.begin(), inline_hashes.end());
    std::sort(admitted.begin(), admitted.end());
    EXPECT_EQ(admitted, inline_hashes);

    // The optional dot is left out of the capture, so "./a.js" gives "/a.js", while "a.js" gets
    // its slash below. The backslash before the last quote keeps the raw string from ending there.
    std::regex script_src(R"(<script[^>]*\ssrc="\.?([^"]+)\")");
    auto hashes = zuvo::assets::script_hashes();
    int scripts = 0;
    for (std::sregex_iterator it(html.begin(), html.end(), script_src), end; it != end; ++it, ++scripts) {
        std::string path = (*it)[1].str();
        if (path.front() != '/')
            path = "/" + path;
        const auto* script = zuvo::assets::find(path);
        ASSERT_NE(script, nullptr) << path;
        EXPECT_EQ(script->mime_type, "text/javascript");
        std::string source = sha256_source(zuvo::assets::contents(*script).value());
        EXPECT_EQ(source.size(), 53u);
        EXPECT_NE(std::find(hashes.begin(), hashes.end(), source), hashes.end()) << path << " " << source;
    }
    EXPECT_GE(scripts, 1);
}

TEST(Assets, DamagedEntryIsReportedNotReturned)
{
    const auto* index = zuvo::assets::find("/index.html");
    ASSERT_NE(index, nullptr);
    zuvo::assets::Asset damaged = *index;
    // Only the copy's view is shortened; path and size stay those of the whole entry.
    damaged.compressed = damaged.compressed.first(damaged.compressed.size() / 2);
    auto r = zuvo::assets::contents(damaged);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.message(), "The embedded file /index.html is damaged");
}
